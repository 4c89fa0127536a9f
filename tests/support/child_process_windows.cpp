// Child processes of the tests on Windows, through CreateProcessW; output goes to temporary files, so no pipe can
// fill.
#include "tests/support/child_process.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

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

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::runtime_error("no program to run");
  const std::wstring output = TemporaryFile(), errors = TemporaryFile();
  outputFile_ = Utf8(output);
  errorFile_ = Utf8(errors);
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Wide(argument));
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
  const BOOL started = input != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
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
  if (!reaped_) {
    TerminateProcess(AsHandle(handle_), 1);
    WaitForSingleObject(AsHandle(handle_), INFINITE);
  }
  CloseHandle(AsHandle(handle_));
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::u8string(outputFile_.begin(), outputFile_.end())), ignored);
  std::filesystem::remove(std::filesystem::path(std::u8string(errorFile_.begin(), errorFile_.end())), ignored);
}

bool ChildProcess::Running() {
  if (!reaped_ && WaitForSingleObject(AsHandle(handle_), 0) == WAIT_OBJECT_0) reaped_ = true;
  return !reaped_;
}

void ChildProcess::Kill(int signal) {
  if (reaped_ || WaitForSingleObject(AsHandle(handle_), 0) == WAIT_OBJECT_0) return;
  if (TerminateProcess(AsHandle(handle_), 1)) status_ = signal;  // remembered as the signal that ended it
}

ProcessResult ChildProcess::Wait() {
  WaitForSingleObject(AsHandle(handle_), INFINITE);
  reaped_ = true;
  DWORD exitCode = 0;
  GetExitCodeProcess(AsHandle(handle_), &exitCode);
  return {status_ != 0 ? -1 : static_cast<int>(exitCode), status_, ReadAndRemove(outputFile_),
          ReadAndRemove(errorFile_)};
}

ProcessResult RunProcess(const std::vector<std::string>& arguments) { return ChildProcess(arguments).Wait(); }

std::string Openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"openssl.exe"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessResult result = RunProcess(command);
  EXPECT_EQ(result.exitCode, 0) << "openssl " << arguments.at(0) << ": " << result.errors;
  return result.output;
}

}  // namespace testing_support
