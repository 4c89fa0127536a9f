// The window timer on SetTimer: one hidden message window of the program receives every timer's WM_TIMER.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/ui/application.h"
#include "platform/ui/timer.h"

namespace ui {

struct Timer::Native {
  explicit Native(Timer& owner) : timer(owner) {}
  // The timer's id is the address of its Native, unique while it lives.
  UINT_PTR Id() { return reinterpret_cast<UINT_PTR>(this); }
  // The message window, made by the first timer and kept for the program's run.
  static HWND Window();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  Timer& timer;
};

HWND Timer::Native::Window() {
  static const HWND window = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZelTimers";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  return window;
}

LRESULT CALLBACK Timer::Native::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
  // KillTimer takes a stopped timer's pending WM_TIMER away: the id names a living timer.
  Timer& timer = reinterpret_cast<Native*>(wParam)->timer;
  Guarded([&timer] {
    if (timer.OnTimer) timer.OnTimer();
  });
  return 0;
}

Timer::Timer(Form& /*owner*/, const std::string& /*name*/) : native_(std::make_unique<Native>(*this)) {}

Timer::~Timer() { KillTimer(Native::Window(), native_->Id()); }

void Timer::Apply() {
  // An interval of 0 never fires: Windows would take it as its shortest one. Setting a set timer again starts
  // a full interval over.
  if (enabled_ && interval_ > 0) {
    SetTimer(Native::Window(), native_->Id(), static_cast<UINT>(interval_), nullptr);
  } else {
    KillTimer(Native::Window(), native_->Id());
  }
}

}  // namespace ui
