// A small program the Windows tests of os start: it waits, holds a folder lock, or writes down its arguments.
//   wait MILLISECONDS                  sleeps, then ends
//   lock LOCKFILE READYFILE            takes the lock, creates READYFILE, and holds the lock until it is killed
//   record OUTFILE [ARGUMENT...]       writes its current folder and each argument as "[...]" lines, in UTF-8
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/os/os.h"

namespace {

std::string Utf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// Written whole under another name, then renamed, so that a reader never sees a part.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  const std::wstring part = path + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The lock file's name comes as UTF-16 and goes to os as CP932.
std::string Cp932(const wchar_t* wide) {
  const int length = WideCharToMultiByte(932, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(932, 0, wide, -1, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 2) return 2;
  const std::wstring mode = arguments[1];
  if (mode == L"wait" && count == 3) {
    Sleep(static_cast<DWORD>(_wtoi(arguments[2])));
    return 0;
  }
  if (mode == L"lock" && count == 4) {
    os::FileLock lock(Cp932(arguments[2]));
    if (!lock.TryLock()) return 3;
    if (!WriteWhole(arguments[3], "held")) return 4;
    Sleep(INFINITE);
  }
  if (mode == L"record" && count >= 3) {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::string lines = Utf8(folder) + "\n";
    for (int i = 2; i < count; ++i) lines += "[" + Utf8(arguments[i]) + "]\n";
    return WriteWhole(arguments[2], lines) ? 0 : 4;
  }
  return 2;
}
