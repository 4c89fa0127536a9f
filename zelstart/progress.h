// The progress and countdown window: a request to wait, one information line, a bar and a Stop button that
// asks before it clears Continuing. It stays above the other windows and disables its owner while shown. The
// countdown drives it, and so do the wait for the program's folder and a download that lasts.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

// Unparented, so that it stays usable while the owner it disables is disabled.
class TfProgress : public ui::Form {
 public:
  TfProgress();

  ui::Label Label1;
  ui::Button ButtonStop;
  ui::Label LabelInfo;
  ui::ProgressBar ProgressBar1;

  // The window disabled while this one is shown; kept after a close, so every close enables it again.
  ui::Form* OwnerWindow = nullptr;
  // True from StartProgress until the user confirms Stop; the driver reads it between its steps.
  bool Continuing = false;

  // Shows the window with the Stop button or without it, and a bar from 0 to `max` (no bar when max <= 0);
  // disables `owner` when it is given.
  void StartProgress(ui::Form* owner, bool showStop, int max);
  // Advances the bar one step and lets the windows handle what is waiting (a click on Stop among them).
  void StepProgress();
  // Moves the bar to `position` and lets the windows handle what is waiting.
  void MoveProgress(int position);
  void SetInfo(const std::string& text);

 protected:
  void FormClose(ui::CloseAction& action) override;

 private:
  void ButtonStopClick();
};

extern std::unique_ptr<TfProgress> fProgress;
