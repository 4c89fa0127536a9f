// The Win32 side of forms and controls: a form's window is a top-level window of our class "ZelForm", a control
// a standard control on it. Included by the layer's Windows sources after <windows.h>, which they alone include.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// windows.h defines the key codes the form names as macros, which would replace the form's own constants.
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_F1

#include "platform/text/sjis.h"
#include "platform/text/wide.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace ui {

// A window that carries its instance or component name as the property "ZelName" (a global atom of the name's
// bytes in hex), so that another process finds it by name; the name and the window go together.
class NamedWindow {
 public:
  NamedWindow(HWND window, const std::string& name);
  ~NamedWindow();
  NamedWindow(const NamedWindow&) = delete;
  NamedWindow& operator=(const NamedWindow&) = delete;
  HWND Handle() const { return window_; }

 private:
  HWND window_;
  ATOM name_;
};

struct Form::Native {
  Native(Form& owner, const std::string& name);
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Key preview, then Esc and Enter for the form's buttons, then Tab between its controls; true when the key
  // was used up and is not to be dispatched.
  static bool TookKey(const MSG& message);
  // The form whose window `window` is or lies on; nullptr for a window that is not one of ours.
  static Native* Of(HWND window);
  void PlaceOnScreen();
  // Shows the window as its state says; FormActivate runs when it becomes active.
  void ShowAsState();
  // Moves the focus to the next (or previous) control that takes Tab, in creation order.
  void MoveFocus(bool backward);
  // Gives the focus back to the control that had it, or to the first that takes Tab.
  void RestoreFocus();
  // Lays out the docked and anchored controls placed on `parent` (the form's window or a panel's).
  void LayOut(HWND parent);

  Form& form;
  NamedWindow window;
  Position position = Position::Designed;
  // The state the window takes when it is shown next; a hidden window keeps it here.
  WindowState hiddenState = WindowState::Normal;
  // Set while the window is being shown: its activation then runs FormActivate whatever was active before.
  bool showing = false;
  bool inModalLoop = false;
  // The control that had the focus when the window was last active, or that was asked for while it was not.
  HWND focus = nullptr;
  // The form's controls in creation order: the Tab order, and the order docked controls take their edges in.
  std::vector<Control::Native*> controls;
};

enum class Dock { None, Top, Bottom, Client };

struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

struct Control::Native {
  Native(Form::Native& form, HWND window, const std::string& name);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  HWND Handle() const { return window.Handle(); }
  // Lets `watch` see every message the control has processed (the control's window is subclassed).
  void Watch(std::function<void(UINT message, WPARAM wParam)> watcher);

  // Declared in the order that destroys the window before its font.
  OwnedFont ownFont;  // a font of the control's own (Memo::SetFont, Label::SetFontPixels)
  Form::Native& form;
  NamedWindow window;
  // What a WM_COMMAND from the control does, given its notification code.
  std::function<void(WORD)> onCommand;
  std::function<void(UINT, WPARAM)> watch;
  Dock dock = Dock::None;
  int dockSize = 0;
  // The distance kept to the parent's right edge (AnchorTopRight).
  std::optional<int> rightGap;
  // The panel's bevel, as DrawEdge's edges.
  UINT edges = 0;
};

// Hands a notification of a child control to the control it came from: the parent's WM_COMMAND.
void Notify(HWND child, WORD code);

// The font every window and control uses: "ＭＳ Ｐゴシック", 12 pixels, the Shift_JIS character set.
HFONT FormFont();
HFONT JapaneseFont(const std::string& family, int pixels);

// Delivers one message of a loop of ours (Run's, a modal form's, ProcessMessages'): the forms see their keys first.
void Deliver(const MSG& message);

// The program's other enabled top-level windows, disabled while a modal window runs and enabled again after it.
class DisabledTaskWindows {
 public:
  explicit DisabledTaskWindows(HWND modal);
  ~DisabledTaskWindows();
  DisabledTaskWindows(const DisabledTaskWindows&) = delete;
  DisabledTaskWindows& operator=(const DisabledTaskWindows&) = delete;

 private:
  std::vector<HWND> disabled_;
};

// A CP932 text as the system's UTF-16; a byte sequence CP932 does not define shows as U+FFFD.
std::wstring Wide(const std::string& cp932);
// Every line break (CR LF, a lone CR or a lone LF) as the CR LF Windows' controls and message boxes break at.
std::string WithCrLf(const std::string& text);
// A window's text in CP932; a character without a CP932 code becomes "?".
std::string WindowText(HWND window);

}  // namespace ui
