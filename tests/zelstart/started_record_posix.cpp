// Whether a process runs, on Linux: from its state in /proc.
#include <fstream>
#include <string>

#include "started_record.h"

namespace testing_support {

// Not os::ProcessExists, which counts a process that ended until it is reaped: its parent may never reap it.
bool ProcessRunning(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return false;
  // The state follows the command name in parentheses, which may itself hold blanks.
  std::size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

}  // namespace testing_support
