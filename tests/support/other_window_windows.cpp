// Another process's windows, found by their titles and captions; a button clicked through the message a click sends.
#include "other_window.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>

#include "tests/support/utf16.h"

namespace testing_support {

namespace {

struct Search {
  DWORD pid;
  std::wstring caption;
  HWND found = nullptr;
};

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

BOOL CALLBACK MatchShownWindow(HWND window, LPARAM searchAddress) {
  auto& search = *reinterpret_cast<Search*>(searchAddress);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // A top-level window's title, unlike a control's text, GetWindowTextW reads across processes.
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (pid != search.pid || !IsWindowVisible(window) || IsIconic(window) || search.caption != title) return TRUE;
  search.found = window;
  return FALSE;
}

// Runs the search over the top-level windows until it finds one or the seconds pass.
bool SearchUntil(WNDENUMPROC searchWindow, Search& search, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    EnumWindows(searchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

bool ClickButtonOfProcess(int pid, const std::string& caption, int seconds) {
  Search search{static_cast<DWORD>(pid), WideFromUtf8(caption)};
  // Posted, so that a modal window the click opens does not hold this process.
  return SearchUntil(SearchWindowOfProcess, search, seconds) && PostMessageW(search.found, BM_CLICK, 0, 0);
}

bool ShowsWindowOfProcess(int pid, const std::string& title, int seconds) {
  Search search{static_cast<DWORD>(pid), WideFromUtf8(title)};
  return SearchUntil(MatchShownWindow, search, seconds);
}

}  // namespace testing_support
