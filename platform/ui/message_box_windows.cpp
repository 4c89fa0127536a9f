// Message boxes as the system's own (MessageBoxW), owned by the program's active window, which runs its loop.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h renames MessageBox to its ...A form: the name here is ours.
#undef MessageBox

#include "platform/ui/message_box.h"
#include "native_windows.h"

namespace ui {

int MessageBox(const std::string& text, const std::string& caption, Buttons buttons) {
  HWND owner = GetActiveWindow();
  int answer = 0;
  {
    // As the application's message boxes do: the whole program waits for the box, not only its owner.
    DisabledTaskWindows others(owner);
    answer = MessageBoxW(owner, Wide(WithCrLf(text)).c_str(), Wide(caption).c_str(),
                         buttons == Buttons::Ok ? MB_OK : MB_OKCANCEL | MB_DEFBUTTON1);
  }
  if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
  // A box with OK alone answers OK however it was closed.
  return buttons == Buttons::Ok || answer == IDOK ? mrOk : mrCancel;
}

}  // namespace ui
