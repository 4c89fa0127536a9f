// Whether a process runs, on Windows, where a process that ended has its exit code and no longer runs.
#include "platform/os/os.h"
#include "started_record.h"

namespace testing_support {

bool ProcessRunning(int pid) { return os::ProcessExists(pid); }

}  // namespace testing_support
