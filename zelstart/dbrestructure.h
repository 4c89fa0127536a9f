// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfDbRestructure : public ui::Form {
 public:
  TfDbRestructure();
  void RunRestructure();
};

extern std::unique_ptr<TfDbRestructure> fDbRestructure;
