// The program's folder for one ZelStart at a time: the restructuring, the download and the start are done by
// the one that holds "ZelStart.lock" beside the program.
#pragma once

#include "platform/os/os.h"
#include "zelstart/engine/events.h"

// Holds the program's folder while the object lives. While another ZelStart holds it, waits, telling
// `events`. A killed holder frees it at once.
class ProgramFolderHold {
 public:
  explicit ProgramFolderHold(FolderWaitEvents& events);
  ProgramFolderHold(const ProgramFolderHold&) = delete;
  ProgramFolderHold& operator=(const ProgramFolderHold&) = delete;

 private:
  os::FileLock lock_;
};
