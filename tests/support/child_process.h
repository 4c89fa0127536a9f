// Another program run by a test: started with its arguments, waited for or killed, its output collected.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitCode;        // -1 when the process was ended by a signal
  int signal;          // the signal that ended it, else 0
  std::string output;  // standard output
  std::string errors;  // standard error
};

class ChildProcess {
 public:
  // Runs `arguments[0]` (a path) with the arguments, no shell in between, standard input empty. Throws
  // std::runtime_error when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& arguments);
  // Kills (SIGKILL) and reaps a process that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  void Kill(int signal);
  // Waits for the end and returns what it printed.
  ProcessResult Wait();

 private:
  pid_t pid_;
  std::string outputFile_, errorFile_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts the program and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& arguments);

// Runs the openssl command, the independent maker and checker of keys, digests and signatures; its standard
// output. A failure fails the test.
std::string Openssl(const std::vector<std::string>& arguments);

}  // namespace testing_support
