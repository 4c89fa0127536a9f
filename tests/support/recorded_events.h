// A headless driver of ZelStart's engines: it shows nothing and writes down what the engines report, so that
// tests and benchmarks run them without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zelstart/engine/events.h"

namespace testing_support {

class RecordedEvents : public DownloadEvents, public RestructureEvents, public FolderWaitEvents {
 public:
  std::vector<std::string> errors;   // ShowError, in order
  std::vector<std::string> notices;  // ShowNotice, in order
  std::vector<std::string> files;    // FileStarted, by name
  std::vector<std::string> tables;   // CopyStarted's order
  std::vector<RestructureStep> steps;
  int ticks = 0;
  int finishedFiles = 0;
  std::uint64_t lastRead = 0;
  int rowsCarried = 0;
  int folderWaits = 0;
  // Called with each step as it is recorded, and with the rows carried so far: a test stops a run there.
  std::function<void(RestructureStep)> onStep;
  std::function<void(int rows)> onRowsCarried;
  // Called as each file's download begins: a test changes what the download is about to read.
  std::function<void(const std::string& name)> onFileStarted;
  // Called as each piece of a file is read, with the bytes read so far: a test looks at what is written meanwhile.
  std::function<void(std::uint64_t bytes)> onFileRead;

  void ShowError(const std::string& message) override { errors.push_back(message); }
  void ShowNotice(const std::string& message) override { notices.push_back(message); }
  void Tick() override { ++ticks; }
  void FileStarted(const std::string& name, std::int32_t /*size*/) override {
    files.push_back(name);
    if (onFileStarted) onFileStarted(name);
  }
  void FileRead(std::uint64_t bytes) override {
    lastRead = bytes;
    if (onFileRead) onFileRead(bytes);
  }
  void FileFinished() override { ++finishedFiles; }
  void CopyStarted(const std::vector<std::string>& order) override { tables = order; }
  void TableStarted(std::size_t /*index*/) override {}
  void RowsToCarry(int /*rows*/) override { rowsCarried = 0; }
  void RowsCarried(int rows) override {
    rowsCarried = rows;
    if (onRowsCarried) onRowsCarried(rows);
  }
  void Finishing(int /*attempt*/) override {}
  void StepRecorded(RestructureStep step) override {
    steps.push_back(step);
    if (onStep) onStep(step);
  }
  void WaitForFolderStarted() override { ++folderWaits; }
  void WaitForFolderEnded() override {}
};

}  // namespace testing_support
