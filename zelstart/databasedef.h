// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"
#include "platform/ui/controls.h"
class TfDatabaseDef : public ui::Form {
 public:
  TfDatabaseDef();
  ui::Edit EditHostName{*this, "EditHostName"};
  ui::Edit EditDatabase{*this, "EditDatabase"};
  ui::Edit EditUser{*this, "EditUser"};
  ui::Edit EditPassword{*this, "EditPassword"};
};

extern std::unique_ptr<TfDatabaseDef> fDatabaseDef;
