// The download window: the engine's reports shown as message boxes and in the progress window.
#include "zelstart/dfile.h"

#include <algorithm>

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"
#include "zelstart/progress.h"

std::unique_ptr<TfDFile> fDFile;

TfDFile::TfDFile() : ui::Form("fDFile", "fDFile"), Download(fCommon->ZConnectionMain, *this) {}

void TfDFile::ShowError(const std::string& message) {
  // Only the first error is kept; later ones are shown but not recorded.
  if (FirstErrorShown.empty()) FirstErrorShown = message;
  ErrorBox(message);
}

void TfDFile::ShowNotice(const std::string& message) { InfoBox(message); }

void TfDFile::Tick() { ui::Application::ProcessMessages(); }

void TfDFile::FileStarted(const std::string& name, std::int32_t size) {
  fileName_ = name;
  fileSize_ = static_cast<std::uint64_t>(size);
  // A hundredth of the size: 250000 bytes gives steps of 2500; a file under 100 bytes gives 0,
  // raised to 1.
  step_ = std::max<std::uint64_t>(fileSize_ / 100, 1);
  nextStep_ = 0;
  showFrom_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgressDelayMilliseconds);
  shown_ = false;
}

void TfDFile::FileRead(std::uint64_t bytes) {
  // A read short of the next step is skipped, unless it has reached the size.
  if (bytes < nextStep_ && bytes < fileSize_) return;  // the end is always shown
  nextStep_ = bytes + step_;
  if (!shown_) {
    // Before the delay has passed, nothing shows; nextStep_ has already moved on, so the next
    // check comes a step later.
    if (std::chrono::steady_clock::now() < showFrom_) return;
    fProgress->StartProgress(ui::Application::Instance().MainForm(), false, static_cast<int>(fileSize_));
    fProgress->SetInfo("ダウンロード中 "_sj + fileName_);
    shown_ = true;
  }
  // A count past the size is held at the size, the bar's end.
  fProgress->MoveProgress(static_cast<int>(std::min(bytes, fileSize_)));
}

void TfDFile::FileFinished() {
  // The progress window is closed only if this file opened it.
  if (shown_) fProgress->Close();
  shown_ = false;
}
