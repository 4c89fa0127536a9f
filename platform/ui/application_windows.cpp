// The application object on Win32: the common controls, the thread's message loop and its end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <commctrl.h>

#include "platform/ui/application.h"
#include "native_windows.h"

namespace ui {

// Windows keeps the message queue per thread: the application holds nothing of its own for it.
struct Application::Native {};

// High DPI: the program declares no DPI awareness (no call, no manifest entry), so that Windows scales its windows,
// laid out in pixels for 96 DPI with 12-pixel text, as a whole; a DPI-aware program would get larger text in
// controls of the designed size, and the text would be cut.
Application::Application(int& argc, char** argv, std::string title)
    : arguments_(ProgramArguments(argc, argv)), native_(std::make_unique<Native>()), title_(std::move(title)) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  current_ = this;
}

Application::~Application() {
  DestroyForms();
  native_.reset();
  current_ = nullptr;
}

void Application::RunLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Deliver(message);
}

void Application::Terminate() {
  terminated_ = true;
  // The quit ends Run's loop and every modal loop inside it; posted outside Run, it would end the next modal
  // loop instead.
  if (running_) PostQuitMessage(0);
}

void Application::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop it was meant for
      return;
    }
    Deliver(message);
  }
}

}  // namespace ui
