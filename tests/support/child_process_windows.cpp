// Child processes of the tests on Windows, through CreateProcessW; output goes to temporary files, so no pipe can
// fill. Under Wine a Linux program (a path from "/", not an .exe) starts the same way, but Wine gives no handle to
// wait on or exit code of it: a shell runs it and writes its exit status into a file, which the test waits for.
#include "tests/support/child_process.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/unix_path.h"
#include "tests/support/utf16.h"

namespace testing_support {

namespace {

// One argument quoted so that the program's CommandLineToArgvW, or its C runtime, gives it back unchanged: a
// quote is escaped, and so are the backslashes right before a quote (one that is written, or the closing one).
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring TemporaryFile() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH];
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"zto", 0, name)) {
    throw std::runtime_error("GetTempFileNameW failed");
  }
  return name;
}

// A handle the child inherits as its standard output or error.
HANDLE InheritedOutput(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAndRemove(const std::string& utf8Path) {
  const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  std::ostringstream content;
  content << std::ifstream(path, std::ios::binary).rdbuf();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return content.str();
}

std::string Utf8(const std::wstring& wide) {
  const std::u8string utf8 = std::filesystem::path(wide).u8string();
  return {utf8.begin(), utf8.end()};
}

HANDLE AsHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// A Windows program of the build may be named by its Linux path too, as CMake names it.
bool IsLinuxProgram(const std::string& path) { return path.starts_with("/") && !path.ends_with(".exe"); }

// A single-quoted word for the shell.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The argument with each Windows path in it ("C:\\...", also after "--option=" or inside a shell command) given as
// Linux sees that file.
std::string WithLinuxPaths(const std::string& argument) {
  static const std::regex windowsPath(R"([A-Za-z]:[\\/][^\s'"<>|;&]*)");
  std::string out;
  std::size_t done = 0;
  for (std::sregex_iterator match(argument.begin(), argument.end(), windowsPath), end; match != end; ++match) {
    out += argument.substr(done, static_cast<std::size_t>(match->position()) - done);
    out += ToUnixPath(match->str());
    done = static_cast<std::size_t>(match->position() + match->length());
  }
  return out + argument.substr(done);
}

// The shell command that runs the Linux program, in `workingFolder` when one is given, with its output in the files
// and leaves its exit status in `status` once it has ended.
std::string LinuxCommand(const std::vector<std::string>& arguments, const std::string& workingFolder,
                         const std::string& output, const std::string& errors, const std::string& status) {
  std::string command = workingFolder.empty() ? "" : "cd " + ShellQuoted(ToUnixPath(workingFolder)) + " && ";
  for (const std::string& argument : arguments) command += ShellQuoted(WithLinuxPaths(argument)) + " ";
  const std::string partial = ShellQuoted(ToUnixPath(status) + ".part");
  return command + "</dev/null >" + ShellQuoted(ToUnixPath(output)) + " 2>" + ShellQuoted(ToUnixPath(errors)) +
         "; echo $? >" + partial + " && mv " + partial + " " + ShellQuoted(ToUnixPath(status));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& workingFolder) {
  if (arguments.empty()) throw std::runtime_error("no program to run");
  const std::wstring output = TemporaryFile(), errors = TemporaryFile();
  outputFile_ = Utf8(output);
  errorFile_ = Utf8(errors);
  std::vector<std::string> command = arguments;
  if (IsLinuxProgram(arguments[0])) {
    // Beside the output's file, whose name is this process's while it exists, so that no other test takes it.
    statusFile_ = outputFile_ + ".status";
    command = {"/bin/sh", "-c", LinuxCommand(arguments, workingFolder, outputFile_, errorFile_, statusFile_)};
  }
  std::wstring line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, WideFromUtf8(argument));
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  HANDLE out = InheritedOutput(output), err = InheritedOutput(errors);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring folder = WideFromUtf8(workingFolder);
  const BOOL started = input != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  for (HANDLE handle : {input, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!started) {
    DeleteFileW(output.c_str());
    DeleteFileW(errors.c_str());
    throw std::runtime_error("CreateProcessW failed for " + arguments[0] + ": error " +
                             std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  pid_ = static_cast<int>(process.dwProcessId);
  handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

ChildProcess::~ChildProcess() {
  if (!statusFile_.empty()) {
    Wait();
  } else if (!reaped_) {
    TerminateProcess(AsHandle(handle_), 1);
    WaitForSingleObject(AsHandle(handle_), INFINITE);
  }
  CloseHandle(AsHandle(handle_));
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::u8string(outputFile_.begin(), outputFile_.end())), ignored);
  std::filesystem::remove(std::filesystem::path(std::u8string(errorFile_.begin(), errorFile_.end())), ignored);
}

bool ChildProcess::Running() {
  if (!statusFile_.empty()) return !std::filesystem::exists(std::filesystem::path(WideFromUtf8(statusFile_)));
  if (!reaped_ && WaitForSingleObject(AsHandle(handle_), 0) == WAIT_OBJECT_0) reaped_ = true;
  return !reaped_;
}

void ChildProcess::Kill(int signal) {
  if (!statusFile_.empty()) throw std::logic_error("a Linux program under Wine cannot be killed from Windows");
  if (reaped_ || WaitForSingleObject(AsHandle(handle_), 0) == WAIT_OBJECT_0) return;
  if (TerminateProcess(AsHandle(handle_), 1)) status_ = signal;  // remembered as the signal that ended it
}

ProcessResult ChildProcess::Wait() {
  if (!statusFile_.empty()) {
    while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string status = ReadAndRemove(statusFile_);
    statusFile_.clear();
    reaped_ = true;
    return {status.empty() ? -1 : std::stoi(status), 0, ReadAndRemove(outputFile_), ReadAndRemove(errorFile_)};
  }
  WaitForSingleObject(AsHandle(handle_), INFINITE);
  reaped_ = true;
  DWORD exitCode = 0;
  GetExitCodeProcess(AsHandle(handle_), &exitCode);
  return {status_ != 0 ? -1 : static_cast<int>(exitCode), status_, ReadAndRemove(outputFile_),
          ReadAndRemove(errorFile_)};
}

namespace {

// The exit code a process killed by KillThisProcess gives, as a shell reports one killed by SIGKILL.
constexpr UINT kKilledExitCode = 128 + 9;

}  // namespace

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), kKilledExitCode);
  ExitProcess(kKilledExitCode);  // not reached
}

bool WasKilled(const ProcessResult& result) { return result.exitCode == static_cast<int>(kKilledExitCode); }

}  // namespace testing_support
