// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"
#include "platform/db/connection.h"
class TfCommon : public ui::Form {
 public:
  TfCommon();
  db::Connection ZConnectionMain;
};

extern std::unique_ptr<TfCommon> fCommon;
