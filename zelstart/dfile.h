// The download window: never shown itself, it drives the download engine and shows what it reports, a file
// that lasts in the progress window and every refusal in an error box.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/form.h"
#include "zelstart/engine/download.h"

// Holder of the download; never shown. Its engine reads on fCommon->ZConnectionMain, which must exist first;
// a download that lasts shows in fProgress, which must exist when DownloadAll runs.
class TfDFile : public ui::Form, private DownloadEvents {
 public:
  TfDFile();

  // The download itself: its table, folder and pause, and the file to start after it.
  DownloadEngine Download;
  // How long a file's download runs before the progress window shows it: a short one does not flash it.
  int ProgressDelayMilliseconds = 1000;
  // The first error it showed since it was last cleared, for the unattended run's report.
  std::string FirstErrorShown;

 private:
  void ShowError(const std::string& message) override;
  void ShowNotice(const std::string& message) override;
  void Tick() override;
  // The progress window shows the file, without the Stop button, once it has lasted the delay: its name, and a
  // bar by bytes that moves a hundredth of the size at a time and to its end.
  void FileStarted(const std::string& name, std::int32_t size) override;
  void FileRead(std::uint64_t bytes) override;
  void FileFinished() override;

  std::string fileName_;
  std::uint64_t fileSize_ = 0;
  std::uint64_t step_ = 1;
  std::uint64_t nextStep_ = 0;
  std::chrono::steady_clock::time_point showFrom_;
  bool shown_ = false;
};

extern std::unique_ptr<TfDFile> fDFile;
