// Drives the program's windows from a test in the same process, as a user would: through the platform's own
// windows (Qt widgets on Linux, Win32 windows on Windows), by the instance and component names the program
// gives its forms and controls. Texts are CP932.
//
// Errors: a window or control that is not there, or is not of the kind asked, throws std::runtime_error
// naming it, which fails the test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace testing_support {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

class Window {
 public:
  // The shown top-level window of this process with the instance name `name`; message boxes are named
  // "MessageBox".
  static std::optional<Window> Find(const std::string& name);
  // The same, throwing when none is shown.
  static Window Shown(const std::string& name);
  // The program's active window, if it has one.
  static std::optional<Window> Active();
  // The modal window the program waits on, if any: a message box, or a form inside ShowModal (the innermost).
  static std::optional<Window> Modal();
  // How many times the program has shown a top-level window since the first call: tells a window closed and
  // shown again between two looks from one that stayed.
  static unsigned long Showings();
  // The screen's work area, which Windows centres windows on.
  static Rect WorkArea();

  std::string Name() const;
  std::string Caption() const;
  // A message box's text with its line breaks as given; empty for a form. (Windows shows a lone CR as CR LF,
  // and the Win32 side reads every CR LF back as CR, the program's line break.)
  std::string MessageText() const;
  bool Visible() const;
  bool Enabled() const;  // takes input: false behind a modal window or when disabled
  bool Minimized() const;
  bool StaysOnTop() const;
  bool HasCloseBox() const;
  Rect Frame() const;  // the outer rectangle on the screen
  // The size the program gave the window: its outer size on Windows; on Linux, where the window manager's
  // frame is unknown when the program sizes the window, its client area's.
  Rect Size() const;
  Rect Client() const;  // the client area, at 0, 0
  bool Resizable() const;
  // Texts of the visible buttons, in creation order.
  std::vector<std::string> Buttons() const;

  // Controls, by component name.
  bool Has(const std::string& control) const;
  // An edit's, label's or button's text; a memo's lines joined by CR LF.
  std::string Text(const std::string& control) const;
  // Replaces an edit's text as typing would (no focus change, so no OnExit).
  void SetText(const std::string& edit, const std::string& text);
  // A mouse click on the button of that component name, or, when there is none, on the visible button of that
  // text (CP932, '&' included); message boxes name their buttons "OK" and "Cancel". A hidden or disabled
  // button takes none.
  void Click(const std::string& button);
  // Whether an edit masks its characters (a password field).
  bool Masked(const std::string& edit) const;
  void Focus(const std::string& control);
  // The focused control's component name; empty when no control of the window has the focus.
  std::string Focused() const;
  bool ControlVisible(const std::string& control) const;  // shown on a shown window
  bool ControlEnabled(const std::string& control) const;
  Rect Bounds(const std::string& control) const;  // in the parent's client coordinates
  // The component name of the panel the control stands on; empty when it stands on the window itself.
  std::string ParentOf(const std::string& control) const;
  bool ReadOnly(const std::string& control) const;  // an edit or a memo
  std::string FontFamily(const std::string& control) const;  // CP932
  int FontPixels(const std::string& control) const;
  int Position(const std::string& progressBar) const;
  int Min(const std::string& progressBar) const;
  int Max(const std::string& progressBar) const;
  std::vector<std::string> Rows(const std::string& grid) const;
  int CurrentRow(const std::string& grid) const;

  // A key pressed on the keyboard and released, to the focused control (to the window when none has the
  // focus); Tab moves the focus on in creation order.
  void PressKey(std::uint16_t virtualKey, ui::ShiftState shift = 0);
  void PressEscape() { PressKey(ui::VK_ESCAPE); }
  void PressEnter() { PressKey(ui::VK_RETURN); }
  // The close box, as the window system sends it.
  void PressCloseBox();
  // Makes it the active window, as a click on it does.
  void Activate();

  // The same platform window.
  bool operator==(const Window& other) const;

  // The platform's window.
  struct Native;
  explicit Window(std::shared_ptr<Native> native) : native_(std::move(native)) {}

 private:
  std::shared_ptr<Native> native_;
};

// The clipboard's text, CP932, its lines joined by CR LF as Windows keeps them; empty when it holds none.
std::string ClipboardText();
void SetClipboardText(const std::string& text);

// Lets the program handle its pending events until `done` holds, for at most `milliseconds`; whether it held.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);
// Runs `step` from the program's message loop, once the events waiting now have been handled.
void Later(std::function<void()> step);

}  // namespace testing_support
