// The progress and countdown window.
#include "zelstart/progress.h"

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"

std::unique_ptr<TfProgress> fProgress;

TfProgress::TfProgress()
    : ui::Form("fProgress", "fProgress"),
      Label1(*this, "Label1", "しばらくお待ち下さい"_sj),
      ButtonStop(*this, "ButtonStop", "停止"_sj),
      LabelInfo(*this, "LabelInfo", ""),
      ProgressBar1(*this, "ProgressBar1") {
  SetSize(338, 190);
  SetDesignedPlace(452, 149);
  SetBorderIcons(false);
  SetStayOnTop(true);

  Label1.SetBounds(16, 24, 300, 16);
  ButtonStop.SetBounds(16, 56, 75, 25);
  LabelInfo.SetBounds(24, 104, 290, 16);
  ProgressBar1.AlignBottom(10);

  ButtonStop.OnClick = [this] { ButtonStopClick(); };
}

void TfProgress::StartProgress(ui::Form* owner, bool showStop, int max) {
  OwnerWindow = owner;
  ButtonStop.SetVisible(showStop);
  SetInfo("");
  // Reset on every start, so a Stop confirmed during the previous run does not end this one.
  Continuing = true;
  // The bar is hidden first and shown again only for a positive max: StartProgress(owner, false,
  // 0) leaves just the labels, without Stop.
  ProgressBar1.SetVisible(false);
  if (max > 0) {
    ProgressBar1.SetVisible(true);
    InitProgressBar(ProgressBar1, max);
  }
  // The owner is disabled before Show, so it takes no input while this window is up.
  if (OwnerWindow) OwnerWindow->SetInputEnabled(false);
  Show();
}

void TfProgress::StepProgress() {
  ProgressBar1.StepIt();
  // Handling pending messages here is what lets a Stop click run, so Continuing may already be
  // false when this returns.
  ui::Application::ProcessMessages();
}

void TfProgress::MoveProgress(int position) {
  ProgressBar1.SetPosition(position);
  ui::Application::ProcessMessages();
}

void TfProgress::SetInfo(const std::string& text) { LabelInfo.SetCaption(text); }

void TfProgress::ButtonStopClick() {
  // Stopping only raises the flag: the driver decides at its next step, and closes the window itself.
  if (ConfirmBox("処理を中止しますか"_sj)) Continuing = false;
}

void TfProgress::FormClose(ui::CloseAction& /*action*/) {
  // OwnerWindow is not cleared here, so each close re-enables the owner of the last StartProgress.
  if (OwnerWindow) OwnerWindow->SetInputEnabled(true);
}
