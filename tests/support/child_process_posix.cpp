// Child processes of the tests on Linux, through fork and exec; output goes to temporary files, so no pipe can fill.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// mkstemp creates the file with a unique name; its descriptor is closed at once, because the child
// reopens the file by name. Throws when creation fails.
std::string TemporaryFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-output-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

std::string ReadAndRemove(const std::string& path) {
  std::ostringstream content;
  // Reads the whole file in binary mode, so output bytes come back unchanged, then deletes it.
  content << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  return content.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& workingFolder)
    : outputFile_(TemporaryFile()), errorFile_(TemporaryFile()) {
  // The pointers point into arguments, which outlive the execv call; the list must end with
  // nullptr.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = static_cast<int>(fork());
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = open(outputFile_.c_str(), O_WRONLY | O_TRUNC);
    int errors = open(errorFile_.c_str(), O_WRONLY | O_TRUNC);
    // In the child, a failed open or chdir exits with 127, as a failed execv does; Wait reports
    // that as exitCode 127.
    if (input < 0 || output < 0 || errors < 0) _exit(127);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
    // Makes /dev/null the standard input and the two files the standard output and standard error.
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // An unreaped child is killed and reaped so no zombie remains; the removals ignore errors, since
  // Wait may already have removed the files.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(outputFile_, ignored);
  std::filesystem::remove(errorFile_, ignored);
}

bool ChildProcess::Running() {
  if (reaped_) return false;
  // WNOHANG returns at once; the process counts as reaped only when waitpid reports this pid.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::Kill(int signal) {
  if (!reaped_) kill(pid_, signal);
}

ProcessResult ChildProcess::Wait() {
  if (!reaped_) {
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  // A child ended by SIGKILL gives exitCode -1 and signal 9; the files are read after waitpid,
  // when the child can write no more, and a second Wait finds them gone.
  ProcessResult result{WIFEXITED(status_) ? WEXITSTATUS(status_) : -1, WIFSIGNALED(status_) ? WTERMSIG(status_) : 0,
                       ReadAndRemove(outputFile_), ReadAndRemove(errorFile_)};
  return result;
}

void KillThisProcess() {
  raise(SIGKILL);
  _exit(137);  // not reached: SIGKILL cannot be caught
}

bool WasKilled(const ProcessResult& result) { return result.signal == SIGKILL; }

}  // namespace testing_support
