// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfProgress : public ui::Form {
 public:
  TfProgress();
  bool Continuing = false;
  void StartProgress(ui::Form* owner, bool showStop, int max);
  void StepProgress();
  void SetInfo(const std::string& text);
};

extern std::unique_ptr<TfProgress> fProgress;
