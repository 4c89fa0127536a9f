// What the engines tell whoever drives them: the windows of ZelStart, or a headless driver. Every call comes on
// the thread that runs the engine, and the engine waits until it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelstart/engine/restructureplan.h"

// What every engine reports.
class EngineEvents {
 public:
  // A failure the run reports and then goes on from (a refused row, a digest that does not match, a
  // restructuring put back); its text is shown as an error.
  virtual void ShowError(const std::string& message) = 0;
  // A notice without a title (a log line that could not be written).
  virtual void ShowNotice(const std::string& message) = 0;
  // Called at least every 50 milliseconds while long work runs, so that windows stay served.
  virtual void Tick() = 0;

 protected:
  ~EngineEvents() = default;
};

// The download of the files of a release.
class DownloadEvents : public virtual EngineEvents {
 public:
  // One file is being written: its name and the size its row gives.
  virtual void FileStarted(const std::string& name, std::int32_t size) = 0;
  // The bytes read for it so far, after each piece: of its body, or of the patches that make it.
  virtual void FileRead(std::uint64_t bytes) = 0;
  // The file is written and checked, or given up; also when an error ends the download.
  virtual void FileFinished() = 0;

 protected:
  ~DownloadEvents() = default;
};

// The restructuring of the local database.
class RestructureEvents : public virtual EngineEvents {
 public:
  // The data is about to be carried, table by table, in this order.
  virtual void CopyStarted(const std::vector<std::string>& tables) = 0;
  // The table at this index of the order is next, whether its rows are carried or kept as delivered.
  virtual void TableStarted(std::size_t index) = 0;
  // The current table has this many rows to carry or merge.
  virtual void RowsToCarry(int rows) = 0;
  // Of them, carried so far.
  virtual void RowsCarried(int rows) = 0;
  // The filled file is being put in the database's place, at this attempt.
  virtual void Finishing(int attempt) = 0;
  // A step of the run has just been recorded in its plan.
  virtual void StepRecorded(RestructureStep step) = 0;

 protected:
  ~RestructureEvents() = default;
};

// The wait for the program's folder, while another ZelStart holds it.
class FolderWaitEvents {
 public:
  virtual void WaitForFolderStarted() = 0;
  // Between two looks at the folder.
  virtual void Tick() = 0;
  virtual void WaitForFolderEnded() = 0;

 protected:
  ~FolderWaitEvents() = default;
};
