// Waiting for the program's folder.
#include "zelstart/engine/folderhold.h"

#include "platform/os/path.h"

namespace {

const char kFolderLockFile[] = "ZelStart.lock";
// How often a ZelStart that waits for the folder looks again.
constexpr int kFolderPollMilliseconds = 100;

}  // namespace

ProgramFolderHold::ProgramFolderHold(FolderWaitEvents& events) : lock_(os::PathBesideProgram(kFolderLockFile)) {
  if (lock_.TryLock()) return;
  events.WaitForFolderStarted();
  while (!lock_.TryLock()) {
    events.Tick();
    os::Sleep(kFolderPollMilliseconds);
  }
  events.WaitForFolderEnded();
}
