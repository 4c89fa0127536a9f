// The wide command line, and a console written with WriteConsoleW, so that Japanese shows in any code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/os/console.h"

namespace os {

namespace {

std::string Utf8Of(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

void Print(DWORD stream, std::FILE* file, std::string_view utf8) {
  HANDLE handle = GetStdHandle(stream);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    // The bytes as on Linux: a file or a pipe takes no CR before each LF.
    _setmode(_fileno(file), _O_BINARY);
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    return;
  }
  std::fflush(file);  // what printf may have buffered goes first
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  DWORD written = 0;
  WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide && i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
  LocalFree(wide);
  return arguments;
}

void PrintOut(std::string_view utf8) { Print(STD_OUTPUT_HANDLE, stdout, utf8); }

void PrintError(std::string_view utf8) { Print(STD_ERROR_HANDLE, stderr, utf8); }

}  // namespace os
