// The window driver on Win32: the program's windows and controls carry their names as the window property
// "ZelName" (a global atom of the name's bytes in hex); message boxes are the system's dialog "#32770". Everything
// runs in the test's own thread, the program's user-interface thread, so messages are sent where the program would
// handle them at once.
#include "tests/support/window_driver.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
// windows.h defines the key codes the ui layer names as macros, which would replace the layer's own constants.
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_F1

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/text/wide.h"
#include "platform/ui/application.h"

namespace testing_support {

struct Window::Native {
  HWND window;
};

namespace {

constexpr wchar_t kNameProperty[] = L"ZelName";
constexpr wchar_t kModalProperty[] = L"ZelModal";
constexpr wchar_t kMessageBoxClass[] = L"#32770";
constexpr int kMessageBoxText = 0xFFFF;

Window Wrap(HWND window) { return Window(std::make_shared<Window::Native>(Window::Native{window})); }

std::optional<Window> WrapIf(HWND window) {
  if (!window) return std::nullopt;
  return Wrap(window);
}

std::wstring Wide(const std::string& cp932) {
  std::optional<std::wstring> wide = text::ToWideExactly(cp932);
  if (!wide) throw std::runtime_error("not a CP932 text");
  return *wide;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64];
  int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? length : 0);
}

bool IsMessageBox(HWND window) { return ClassOf(window) == kMessageBoxClass; }

// The text of a window of this thread, CP932.
std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text::FromWide(text);
}

std::string NameOf(HWND window) {
  if (IsMessageBox(window)) return "MessageBox";
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(window, kNameProperty)));
  if (atom == 0) return {};
  wchar_t hex[256];
  UINT length = GlobalGetAtomNameW(atom, hex, static_cast<int>(std::size(hex)));
  std::string name;
  for (UINT i = 0; i + 1 < length; i += 2) {
    const std::string byte{static_cast<char>(hex[i]), static_cast<char>(hex[i + 1])};
    name += static_cast<char>(std::stoi(byte, nullptr, 16));
  }
  return name;
}

// The top-level windows of the program's thread, front to back.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Every window on `parent`, at any depth (a panel's controls too), in creation order.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM found) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// A control by its component name; a message box's buttons by "OK" and "Cancel".
HWND FindControl(HWND window, const std::string& name) {
  if (IsMessageBox(window)) {
    if (name == "OK") return GetDlgItem(window, IDOK);
    if (name == "Cancel") return GetDlgItem(window, IDCANCEL);
    return nullptr;
  }
  for (HWND control : Descendants(window)) {
    if (NameOf(control) == name) return control;
  }
  return nullptr;
}

HWND Control(HWND window, const std::string& name, const wchar_t* kind = nullptr) {
  HWND control = FindControl(window, name);
  if (!control) throw std::runtime_error(NameOf(window) + " has no control " + name);
  if (kind && ClassOf(control) != kind) throw std::runtime_error(name + " is not a " + text::FromWide(kind));
  return control;
}

std::vector<HWND> VisibleButtons(HWND window) {
  std::vector<HWND> buttons;
  for (HWND control : Descendants(window)) {
    if (ClassOf(control) == L"Button" && IsWindowVisible(control)) buttons.push_back(control);
  }
  return buttons;
}

Rect RectOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Counts the top-level windows shown in this thread, from the first question on.
unsigned long shownWindows = 0;

LRESULT CALLBACK CountShowings(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_WINDOWPOSCHANGED &&
      (reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags & SWP_SHOWWINDOW) &&
      GetAncestor(message->hwnd, GA_ROOT) == message->hwnd) {
    ++shownWindows;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Sets the modifier keys held as GetKeyState reports them, and gives the earlier state back when it goes.
class HeldModifiers {
 public:
  explicit HeldModifiers(ui::ShiftState shift) {
    GetKeyboardState(before_);
    BYTE held[256];
    std::copy(std::begin(before_), std::end(before_), held);
    for (auto [flag, key] : kModifiers) {
      if (shift & flag) held[key] = 0x80;
    }
    SetKeyboardState(held);
  }
  ~HeldModifiers() { SetKeyboardState(before_); }
  HeldModifiers(const HeldModifiers&) = delete;
  HeldModifiers& operator=(const HeldModifiers&) = delete;

  static constexpr std::pair<ui::ShiftState, int> kModifiers[] = {
      {ui::ssShift, VK_SHIFT}, {ui::ssCtrl, VK_CONTROL}, {ui::ssAlt, VK_MENU}};

 private:
  BYTE before_[256];
};

// A key's press and release, as the keyboard posts them; with Alt held they are system keys.
void PostKey(HWND target, std::uint16_t key, bool altHeld) {
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(target, altHeld ? WM_SYSKEYDOWN : WM_KEYDOWN, key, scan | 1 | (altHeld ? 1 << 29 : 0));
  PostMessageW(target, altHeld ? WM_SYSKEYUP : WM_KEYUP, key, scan | 1 | (altHeld ? 1 << 29 : 0) | 0xC0000000);
}

}  // namespace

// --- Windows -------------------------------------------------------------------------------------------------

std::optional<Window> Window::Find(const std::string& name) {
  HWND found = nullptr;
  for (HWND window : TopLevelWindows()) {
    if (!IsWindowVisible(window) || NameOf(window) != name) continue;
    // Of two shown windows of one name (a message box over another), the one that takes input.
    if (!found || (IsWindowEnabled(window) && !IsWindowEnabled(found))) found = window;
  }
  return WrapIf(found);
}

std::optional<Window> Window::Active() { return WrapIf(GetActiveWindow()); }

std::optional<Window> Window::Modal() {
  // The modal window is the one that still takes input: a modal form or a box disables the windows behind it.
  for (HWND window : TopLevelWindows()) {
    if (IsWindowVisible(window) && IsWindowEnabled(window) &&
        (IsMessageBox(window) || GetPropW(window, kModalProperty))) {
      return Wrap(window);
    }
  }
  return std::nullopt;
}

unsigned long Window::Showings() {
  static const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountShowings, nullptr, GetCurrentThreadId());
  if (!hook) throw std::runtime_error("the windows shown cannot be counted");
  return shownWindows;
}

Rect Window::WorkArea() {
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return RectOf(area);
}

namespace {

HWND Handle(const std::shared_ptr<Window::Native>& native) {
  if (!IsWindow(native->window)) throw std::runtime_error("the window is gone");
  return native->window;
}

}  // namespace

std::string Window::Name() const { return NameOf(Handle(native_)); }
std::string Window::Caption() const { return TextOf(Handle(native_)); }

std::string Window::MessageText() const {
  HWND window = Handle(native_);
  if (!IsMessageBox(window)) return {};
  // The box shows every line break as CR LF; the program's line break is CR.
  std::string shown = TextOf(GetDlgItem(window, kMessageBoxText));
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
    text += shown[i] == '\n' ? '\r' : shown[i];
  }
  return text;
}

bool Window::Visible() const { return IsWindowVisible(Handle(native_)); }
bool Window::Enabled() const { return IsWindowEnabled(Handle(native_)); }
bool Window::Minimized() const { return IsIconic(Handle(native_)); }
bool Window::StaysOnTop() const { return GetWindowLongW(Handle(native_), GWL_EXSTYLE) & WS_EX_TOPMOST; }
bool Window::HasCloseBox() const { return GetWindowLongW(Handle(native_), GWL_STYLE) & WS_SYSMENU; }

Rect Window::Frame() const {
  RECT frame;
  GetWindowRect(Handle(native_), &frame);
  return RectOf(frame);
}

Rect Window::Size() const { return Frame(); }

Rect Window::Client() const {
  RECT client;
  GetClientRect(Handle(native_), &client);
  return RectOf(client);
}

bool Window::Resizable() const { return GetWindowLongW(Handle(native_), GWL_STYLE) & WS_THICKFRAME; }

std::vector<std::string> Window::Buttons() const {
  std::vector<std::string> texts;
  for (HWND button : VisibleButtons(Handle(native_))) texts.push_back(TextOf(button));
  return texts;
}

bool Window::operator==(const Window& other) const { return native_->window == other.native_->window; }

// --- Controls ------------------------------------------------------------------------------------------------

bool Window::Has(const std::string& control) const { return FindControl(Handle(native_), control) != nullptr; }

std::string Window::Text(const std::string& control) const {
  HWND window = Control(Handle(native_), control);
  const std::wstring kind = ClassOf(window);
  if (kind != L"Edit" && kind != L"Static" && kind != L"Button") throw std::runtime_error(control + " has no text");
  return TextOf(window);  // a memo's lines are joined by CR LF already
}

void Window::SetText(const std::string& edit, const std::string& text) {
  std::wstring wide = Wide(text);
  SendMessageW(Control(Handle(native_), edit, L"Edit"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

bool Window::Masked(const std::string& edit) const {
  return SendMessageW(Control(Handle(native_), edit, L"Edit"), EM_GETPASSWORDCHAR, 0, 0) != 0;
}

void Window::Click(const std::string& button) {
  HWND window = Handle(native_);
  HWND target = FindControl(window, button);
  if (!target) {
    for (HWND candidate : VisibleButtons(window)) {
      if (TextOf(candidate) == button) {
        target = candidate;
        break;
      }
    }
  }
  if (!target || ClassOf(target) != L"Button") throw std::runtime_error(NameOf(window) + " has no button " + button);
  // Sent, so the click is handled before Click returns; a modal window it opens runs its loop inside, where the
  // modal answerer's timers answer it.
  if (IsWindowVisible(target) && IsWindowEnabled(target)) SendMessageW(target, BM_CLICK, 0, 0);
}

void Window::Focus(const std::string& control) { SetFocus(Control(Handle(native_), control)); }

std::string Window::Focused() const {
  HWND window = Handle(native_);
  HWND focus = GetFocus();
  if (!focus || !IsChild(window, focus)) return {};
  // An inner window of a control (a list's header) stands for the control.
  for (HWND w = focus; w && w != window; w = GetParent(w)) {
    std::string name = NameOf(w);
    if (!name.empty()) return name;
  }
  return {};
}

bool Window::ControlVisible(const std::string& control) const {
  return IsWindowVisible(Control(Handle(native_), control));
}

bool Window::ControlEnabled(const std::string& control) const {
  return IsWindowEnabled(Control(Handle(native_), control));
}

Rect Window::Bounds(const std::string& control) const {
  HWND window = Control(Handle(native_), control);
  RECT bounds;
  GetWindowRect(window, &bounds);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
  return RectOf(bounds);
}

std::string Window::ParentOf(const std::string& control) const {
  HWND parent = GetParent(Control(Handle(native_), control));
  return parent == Handle(native_) ? std::string() : NameOf(parent);
}

bool Window::ReadOnly(const std::string& control) const {
  return GetWindowLongW(Control(Handle(native_), control, L"Edit"), GWL_STYLE) & ES_READONLY;
}

namespace {

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (!handle || !GetObjectW(handle, sizeof font, &font)) throw std::runtime_error("the control has no font of its own");
  return font;
}

}  // namespace

std::string Window::FontFamily(const std::string& control) const {
  return text::FromWide(FontOf(Control(Handle(native_), control)).lfFaceName);
}

int Window::FontPixels(const std::string& control) const {
  // A negative height is the characters' height in pixels, as the program asks for it.
  return std::abs(static_cast<int>(FontOf(Control(Handle(native_), control)).lfHeight));
}

int Window::Position(const std::string& progressBar) const {
  return static_cast<int>(SendMessageW(Control(Handle(native_), progressBar, PROGRESS_CLASSW), PBM_GETPOS, 0, 0));
}

int Window::Min(const std::string& progressBar) const {
  return static_cast<int>(
      SendMessageW(Control(Handle(native_), progressBar, PROGRESS_CLASSW), PBM_GETRANGE, TRUE, 0));
}

int Window::Max(const std::string& progressBar) const {
  return static_cast<int>(
      SendMessageW(Control(Handle(native_), progressBar, PROGRESS_CLASSW), PBM_GETRANGE, FALSE, 0));
}

std::vector<std::string> Window::Rows(const std::string& grid) const {
  HWND list = Control(Handle(native_), grid, WC_LISTVIEWW);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  std::vector<std::string> rows;
  for (int row = 0; row < count; ++row) {
    wchar_t text[1024];
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    rows.push_back(text::FromWide(std::wstring_view(text, static_cast<std::size_t>(length))));
  }
  return rows;
}

int Window::CurrentRow(const std::string& grid) const {
  return static_cast<int>(
      SendMessageW(Control(Handle(native_), grid, WC_LISTVIEWW), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// --- Input ---------------------------------------------------------------------------------------------------

void Window::PressKey(std::uint16_t virtualKey, ui::ShiftState shift) {
  HWND window = Handle(native_);
  HWND focus = GetFocus();
  HWND target = focus && (focus == window || IsChild(window, focus)) ? focus : window;
  if (IsMessageBox(window)) {
    // The box's own loop, which is running, takes its keys as a dialog does: posted, they reach it once the
    // caller returns to it.
    PostKey(target, virtualKey, false);
    return;
  }
  // The modifier keys come first, each as a key of its own, as the keyboard sends them; the ui layer's loop,
  // which ProcessMessages runs, gives the keys to the form first.
  HeldModifiers held(shift);
  const bool altHeld = shift & ui::ssAlt;
  for (auto [flag, key] : HeldModifiers::kModifiers) {
    if (shift & flag) PostMessageW(target, altHeld ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1);
  }
  PostKey(target, virtualKey, altHeld);
  ui::Application::ProcessMessages();
}

void Window::PressCloseBox() { SendMessageW(Handle(native_), WM_SYSCOMMAND, SC_CLOSE, 0); }

void Window::Activate() { SetForegroundWindow(Handle(native_)); }

// --- The clipboard -------------------------------------------------------------------------------------------

namespace {

// The clipboard, open for as long as it lives.
class OpenClipboardGuard {
 public:
  OpenClipboardGuard() {
    if (!OpenClipboard(nullptr)) throw std::runtime_error("the clipboard cannot be opened");
  }
  ~OpenClipboardGuard() { CloseClipboard(); }
  OpenClipboardGuard(const OpenClipboardGuard&) = delete;
  OpenClipboardGuard& operator=(const OpenClipboardGuard&) = delete;
};

}  // namespace

std::string ClipboardText() {
  OpenClipboardGuard open;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return {};
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  std::string cp932 = text ? text::FromWide(text) : std::string();
  GlobalUnlock(data);
  return cp932;
}

void SetClipboardText(const std::string& text) {
  std::wstring wide = Wide(text);
  OpenClipboardGuard open;
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  if (!data) throw std::runtime_error("no memory for the clipboard");
  std::wmemcpy(static_cast<wchar_t*>(GlobalLock(data)), wide.c_str(), wide.size() + 1);
  GlobalUnlock(data);
  // The clipboard owns the memory from now on.
  if (!SetClipboardData(CF_UNICODETEXT, data)) {
    GlobalFree(data);
    throw std::runtime_error("the clipboard takes no text");
  }
}

}  // namespace testing_support

namespace testing_support {
namespace {

// The steps waiting for their messages, in the order they were posted.
std::deque<std::function<void()>>& LaterSteps() {
  static std::deque<std::function<void()>> steps;
  return steps;
}

LRESULT CALLBACK RunLater(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
  std::function<void()> step = std::move(LaterSteps().front());
  LaterSteps().pop_front();
  step();
  return 0;
}

// A message-only window that runs the steps, made at the first one.
HWND LaterWindow() {
  static const HWND window = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RunLater;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZelTestLater";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  if (!window) throw std::runtime_error("no window for the steps to come");
  return window;
}

}  // namespace

// A posted message, as Qt posts its queued calls: it waits behind the messages posted before it, and every message
// loop runs it, ProcessMessages' and a message box's too. (A timer's message would come only once the timer ran
// out, after the loops that were to serve it.)
void Later(std::function<void()> step) {
  HWND window = LaterWindow();
  LaterSteps().push_back(std::move(step));
  PostMessageW(window, WM_APP, 0, 0);
}

}  // namespace testing_support
