// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfEtcDef : public ui::Form {
 public:
  TfEtcDef();
  int TimerSeconds();
};

extern std::unique_ptr<TfEtcDef> fEtcDef;
