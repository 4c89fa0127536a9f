// Another program run by a test: started with its arguments, waited for or killed, its output collected
// (child_process_posix.cpp, child_process_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitCode;        // -1 when the process was ended by a signal (on Windows: by Kill)
  int signal;          // the signal that ended it, else 0 (on Windows: the one given to Kill)
  std::string output;  // standard output
  std::string errors;  // standard error
};

// SIGKILL, for Kill: named on Windows too, whose headers lack it.
inline constexpr int kKillSignal = 9;

class ChildProcess {
 public:
  // Runs `arguments[0]` (a path; on Windows also a name on the PATH, or a Linux program's path from "/") with the
  // arguments, no shell in between, standard input empty. The texts are UTF-8 (on Windows converted to UTF-16 and
  // quoted so that the program's usual splitting gives them back). It runs in `workingFolder` (UTF-8) when one is
  // given, else in the caller's. Throws std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& arguments, const std::string& workingFolder = {});
  // Kills (SIGKILL; on Windows TerminateProcess) and reaps a process that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  bool Running();
  // Sends the signal; on Windows, which has none to send, any signal ends the process.
  void Kill(int signal);
  // Waits for the end and returns what it printed.
  ProcessResult Wait();

 private:
  int pid_;
  std::intptr_t handle_ = 0;  // Windows: the process's HANDLE
  std::string outputFile_, errorFile_;
  std::string statusFile_;  // Windows: where a Linux program's exit status arrives
  bool reaped_ = false;
  int status_ = 0;
};

// Ends the calling process at once, as a kill or a power cut would stop it: no destructor or handler runs
// (SIGKILL; on Windows TerminateProcess).
[[noreturn]] void KillThisProcess();
// Whether the process ended so.
bool WasKilled(const ProcessResult& result);

// Starts the program, in `workingFolder` when one is given, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder = {});

// Runs the openssl command, the independent maker and checker of keys, digests and signatures; its standard
// output. A failure fails the test.
std::string Openssl(const std::vector<std::string>& arguments);

}  // namespace testing_support
