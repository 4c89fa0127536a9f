// Another process's button, found among its windows by its caption and clicked through the message a click sends.
#include "other_window.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>

namespace testing_support {

namespace {

struct Search {
  DWORD pid;
  std::wstring caption;
  HWND found = nullptr;
};

std::wstring Wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

BOOL CALLBACK MatchButton(HWND window, LPARAM searchAddress) {
  auto& search = *reinterpret_cast<Search*>(searchAddress);
  wchar_t windowClass[16] = {};
  GetClassNameW(window, windowClass, 16);
  // WM_GETTEXT, not GetWindowTextW, which gives nothing of another process's controls.
  wchar_t text[256] = {};
  SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  if (lstrcmpiW(windowClass, L"Button") != 0 || search.caption != text || !IsWindowVisible(window)) return TRUE;
  search.found = window;
  return FALSE;
}

BOOL CALLBACK SearchWindowOfProcess(HWND window, LPARAM searchAddress) {
  auto& search = *reinterpret_cast<Search*>(searchAddress);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search.pid || !IsWindowVisible(window)) return TRUE;
  EnumChildWindows(window, MatchButton, searchAddress);
  return search.found == nullptr;
}

}  // namespace

bool ClickButtonOfProcess(int pid, const std::string& caption, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Search search{static_cast<DWORD>(pid), Wide(caption)};
  for (;;) {
    EnumWindows(SearchWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    // Posted, so that a modal window the click opens does not hold this process.
    if (search.found) return PostMessageW(search.found, BM_CLICK, 0, 0);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace testing_support
