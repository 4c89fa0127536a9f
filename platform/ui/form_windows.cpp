// The form's window on Win32: its window class, activation, the modal loop, placement and the keys the loops
// give the forms before the focused control sees them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "platform/ui/application.h"
#include "native_windows.h"

namespace ui {
namespace {

constexpr wchar_t kFormClass[] = L"ZelForm";
constexpr wchar_t kNameProperty[] = L"ZelName";
constexpr wchar_t kModalProperty[] = L"ZelModal";

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form::Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
  return form->Handle(hwnd, message, wParam, lParam);
}

HWND CreateFormWindow(Form::Native& native) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kFormClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  // Hidden until shown; where Windows puts a new window unless the form is placed.
  return CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, 320, 240, nullptr, nullptr, GetModuleHandleW(nullptr), &native);
}

bool FromThisProcess(HWND window) {
  DWORD process = 0;
  return window && GetWindowThreadProcessId(window, &process) && process == GetCurrentProcessId();
}

bool Held(int virtualKey) { return GetKeyState(virtualKey) < 0; }

ShiftState KeyboardShift() {
  ShiftState shift = 0;
  if (Held(VK_SHIFT)) shift |= ssShift;
  if (Held(VK_CONTROL)) shift |= ssCtrl;
  if (Held(VK_MENU)) shift |= ssAlt;
  return shift;
}

ShiftState MouseShift() {
  ShiftState shift = 0;
  if (Held(VK_LBUTTON)) shift |= ssLeft;
  if (Held(VK_RBUTTON)) shift |= ssRight;
  if (Held(VK_MBUTTON)) shift |= ssMiddle;
  return shift;
}

bool IsClass(HWND window, const wchar_t* name) {
  wchar_t className[32];
  return GetClassNameW(window, className, static_cast<int>(std::size(className))) > 0 &&
         std::wcscmp(className, name) == 0;
}

// An editable multi-line edit keeps Enter for itself.
bool WantsReturn(HWND focused) {
  const LONG style = GetWindowLongW(focused, GWL_STYLE);
  return IsClass(focused, L"Edit") && (style & ES_MULTILINE) && !(style & ES_READONLY);
}

bool TakesTab(HWND control) {
  return (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(control) && IsWindowEnabled(control);
}

// A window of the program's own, shown and enabled, collected for the modal window to disable.
BOOL CALLBACK CollectEnabled(HWND window, LPARAM context) {
  auto& found = *reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(context);
  if (window != found.first && IsWindowVisible(window) && IsWindowEnabled(window)) found.second->push_back(window);
  return TRUE;
}

// Runs the messages of a modal form until its modal result is set; false when the application's end (WM_QUIT)
// ended it, the quit then being passed on to the loops outside.
bool RunModalLoop(const Form& form) {
  MSG message;
  while (form.ModalResult() == mrNone) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    Deliver(message);
  }
  return true;
}

// Atoms ignore case, and "ButtonOk" and "ButtonOK" are two components' names: the atom holds the name's bytes in
// hex. Another process's atom of the other case would otherwise give its spelling to ours.
ATOM NameAtom(const std::string& name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::wstring hex;
  for (unsigned char byte : name) {
    hex += static_cast<wchar_t>(kDigits[byte >> 4]);
    hex += static_cast<wchar_t>(kDigits[byte & 15]);
  }
  return GlobalAddAtomW(hex.c_str());
}

}  // namespace

NamedWindow::NamedWindow(HWND window, const std::string& name) : window_(window), name_(NameAtom(name)) {
  SetPropW(window_, kNameProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(name_)));
}

NamedWindow::~NamedWindow() {
  // Messages sent while the window is destroyed no longer reach its object, which is going away.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  RemovePropW(window_, kNameProperty);
  DestroyWindow(window_);
  GlobalDeleteAtom(name_);
}

DisabledTaskWindows::DisabledTaskWindows(HWND modal) {
  std::pair<HWND, std::vector<HWND>*> context{modal, &disabled_};
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&context));
  for (HWND window : disabled_) EnableWindow(window, FALSE);
}

DisabledTaskWindows::~DisabledTaskWindows() {
  for (HWND window : disabled_) {
    if (IsWindow(window)) EnableWindow(window, TRUE);
  }
}

void Notify(HWND child, WORD code) {
  auto* control = reinterpret_cast<Control::Native*>(GetWindowLongPtrW(child, GWLP_USERDATA));
  if (control && control->onCommand) control->onCommand(code);
}

void Deliver(const MSG& message) {
  if (Form::Native::TookKey(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

Form::Native::Native(Form& owner, const std::string& name) : form(owner), window(CreateFormWindow(*this), name) {}

Form::Native* Form::Native::Of(HWND window) {
  HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
  if (!root || !IsClass(root, kFormClass)) return nullptr;
  return reinterpret_cast<Native*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

bool Form::Native::TookKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  Native* native = Of(message.hwnd);
  if (!native) return false;
  const auto key = static_cast<std::uint16_t>(message.wParam);
  if (native->form.PressedKey(key, KeyboardShift(), MouseShift(), WantsReturn(message.hwnd))) return true;
  if (message.message == WM_KEYDOWN && key == VK_TAB && !Held(VK_CONTROL) && !Held(VK_MENU)) {
    native->MoveFocus(Held(VK_SHIFT));
    return true;
  }
  return false;
}

LRESULT Form::Native::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Guarded([this] { form.Close(); });
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused && IsChild(hwnd, focused)) focus = focused;
        return 0;
      }
      if (!HIWORD(wParam)) RestoreFocus();
      // FormActivate: at the form's showing, or when it takes the activation from another window of the program
      // (a message box closing gives it back), not when the whole program comes back from another one.
      if (showing || FromThisProcess(reinterpret_cast<HWND>(lParam))) {
        showing = false;
        Guarded([this] { form.FormActivate(); });
      }
      return 0;
    case WM_COMMAND:
      if (lParam) Notify(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_SIZE:
      LayOut(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void Form::Native::RestoreFocus() {
  HWND hwnd = window.Handle();
  HWND target = focus && IsWindow(focus) && IsChild(hwnd, focus) && IsWindowVisible(focus) && IsWindowEnabled(focus)
                    ? focus
                    : nullptr;
  if (!target) {
    auto first = std::find_if(controls.begin(), controls.end(), [](Control::Native* c) { return TakesTab(c->Handle()); });
    if (first != controls.end()) target = (*first)->Handle();
  }
  SetFocus(target ? target : hwnd);
}

void Form::Native::MoveFocus(bool backward) {
  if (controls.empty()) return;
  const int count = static_cast<int>(controls.size());
  HWND focused = GetFocus();
  auto current = std::find_if(controls.begin(), controls.end(), [focused](Control::Native* c) {
    return c->Handle() == focused || IsChild(c->Handle(), focused);
  });
  // Without a focused control, Tab goes to the first one and Shift+Tab to the last.
  int index = current != controls.end() ? static_cast<int>(current - controls.begin()) : (backward ? 0 : count - 1);
  for (int step = 1; step <= count; ++step) {
    HWND next = controls[((index + (backward ? -step : step)) % count + count) % count]->Handle();
    if (!TakesTab(next)) continue;
    SetFocus(next);
    // As a dialog does: an edit entered by Tab has its text selected.
    if (IsClass(next, L"Edit") && !(GetWindowLongW(next, GWL_STYLE) & ES_MULTILINE)) SendMessageW(next, EM_SETSEL, 0, -1);
    return;
  }
}

void Form::Native::LayOut(HWND parent) {
  RECT free;
  GetClientRect(parent, &free);
  const LONG parentWidth = free.right;
  std::vector<HWND> clients;
  for (Control::Native* control : controls) {
    HWND child = control->Handle();
    if (GetParent(child) != parent) continue;
    const int width = free.right - free.left;
    switch (control->dock) {
      case Dock::Top:
        MoveWindow(child, free.left, free.top, width, control->dockSize, TRUE);
        free.top += control->dockSize;
        break;
      case Dock::Bottom:
        MoveWindow(child, free.left, free.bottom - control->dockSize, width, control->dockSize, TRUE);
        free.bottom -= control->dockSize;
        break;
      case Dock::Client:
        clients.push_back(child);
        break;
      case Dock::None:
        break;
    }
    if (control->rightGap) {
      RECT place;
      GetWindowRect(child, &place);
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
      const int childWidth = place.right - place.left;
      SetWindowPos(child, nullptr, parentWidth - *control->rightGap - childWidth, place.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  for (HWND child : clients) {
    MoveWindow(child, free.left, free.top, free.right - free.left, std::max(0L, free.bottom - free.top), TRUE);
  }
}

void Form::Native::PlaceOnScreen() {
  if (position != Position::ScreenCenter) return;
  HWND hwnd = window.Handle();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  // The whole window, frame included, is centred on the work area, as Windows centres it.
  RECT outer;
  GetWindowRect(hwnd, &outer);
  const RECT& work = monitor.rcWork;
  const int left = work.left + ((work.right - work.left) - (outer.right - outer.left)) / 2;
  const int top = work.top + ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2;
  SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Native::ShowAsState() {
  HWND hwnd = window.Handle();
  if (!IsWindowVisible(hwnd)) {
    PlaceOnScreen();
    showing = true;
    switch (hiddenState) {
      case WindowState::Minimized: ShowWindow(hwnd, SW_SHOWMINNOACTIVE); break;
      case WindowState::Maximized: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
      case WindowState::Normal: ShowWindow(hwnd, SW_SHOWNORMAL); break;
    }
  }
  // A window shown again is brought to the front and activated; a minimized one is left as it is.
  if (!IsIconic(hwnd)) SetForegroundWindow(hwnd);
  showing = false;
}

Form::Form(const std::string& name, const std::string& caption) : native_(std::make_unique<Native>(*this, name)) {
  SetCaption(caption);
}

Form::~Form() { Application::FormDestroyed(*this); }

int Form::ShowModal() {
  Native& window = *native_;
  HWND hwnd = window.window.Handle();
  if (IsWindowVisible(hwnd)) Hide();  // a shown window cannot turn modal
  HWND previous = GetActiveWindow();
  modal_ = true;
  modalResult_ = mrNone;
  {
    DisabledTaskWindows others(hwnd);
    // For whoever looks at the program from outside (the tests): the form runs its modal loop.
    SetPropW(hwnd, kModalProperty, reinterpret_cast<HANDLE>(1));
    window.ShowAsState();
    for (;;) {
      if (modalResult_ == mrNone && !RunModalLoop(*this)) {  // the application is ending
        modalResult_ = mrCancel;
        break;
      }
      if (CloseModal()) break;
    }
    RemovePropW(hwnd, kModalProperty);
  }
  // The other windows are enabled before this one hides, so that the activation stays in the program.
  modal_ = false;
  Hide();
  if (previous && IsWindowVisible(previous)) SetActiveWindow(previous);
  return modalResult_;
}

void Form::Show() { native_->ShowAsState(); }

void Form::Hide() {
  HWND hwnd = native_->window.Handle();
  if (!IsWindowVisible(hwnd)) return;
  native_->hiddenState = State();
  ShowWindow(hwnd, SW_HIDE);
}

bool Form::Visible() const { return IsWindowVisible(native_->window.Handle()); }

// The loop checks the result after each message; a result set from a handler ends it once the handler returns.
void Form::SetModalResult(int result) { modalResult_ = result; }

std::string Form::Caption() const { return WindowText(native_->window.Handle()); }
void Form::SetCaption(const std::string& caption) { SetWindowTextW(native_->window.Handle(), Wide(caption).c_str()); }

namespace {

// The outer rectangle the window has when it is not minimized: a minimized window reports the size of its icon,
// and keeps its own in its placement.
RECT NormalFrame(HWND hwnd) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (IsIconic(hwnd) && GetWindowPlacement(hwnd, &placement)) return placement.rcNormalPosition;
  RECT outer;
  GetWindowRect(hwnd, &outer);
  return outer;
}

}  // namespace

int Form::Width() const {
  const RECT outer = NormalFrame(native_->window.Handle());
  return outer.right - outer.left;
}

void Form::SetWidth(int width) {
  const RECT outer = NormalFrame(native_->window.Handle());
  SetSize(width, outer.bottom - outer.top);
}

void Form::SetSize(int width, int height) {
  SetWindowPos(native_->window.Handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetClientSize(int width, int height) {
  HWND hwnd = native_->window.Handle();
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  SetSize(outer.right - outer.left, outer.bottom - outer.top);
}

void Form::SetPosition(Position position) { native_->position = position; }

void Form::SetDesignedPlace(int left, int top) {
  SetWindowPos(native_->window.Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

WindowState Form::State() const {
  HWND hwnd = native_->window.Handle();
  if (!IsWindowVisible(hwnd)) return native_->hiddenState;
  if (IsIconic(hwnd)) return WindowState::Minimized;
  if (IsZoomed(hwnd)) return WindowState::Maximized;
  return WindowState::Normal;
}

void Form::SetState(WindowState state) {
  HWND hwnd = native_->window.Handle();
  if (!IsWindowVisible(hwnd)) {
    native_->hiddenState = state;  // taken at the showing
    return;
  }
  switch (state) {
    case WindowState::Normal: ShowWindow(hwnd, SW_RESTORE); break;
    case WindowState::Minimized: ShowWindow(hwnd, SW_MINIMIZE); break;
    case WindowState::Maximized: ShowWindow(hwnd, SW_MAXIMIZE); break;
  }
}

void Form::SetStayOnTop(bool on) {
  SetWindowPos(native_->window.Handle(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

namespace {

// Changes a window's style bits and has its frame drawn anew.
void ChangeStyle(HWND hwnd, LONG add, LONG remove) {
  SetWindowLongW(hwnd, GWL_STYLE, (GetWindowLongW(hwnd, GWL_STYLE) & ~remove) | add);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

void Form::SetBorderIcons(bool on) {
  // Without the system menu Windows shows no close box and no minimize or maximize box.
  ChangeStyle(native_->window.Handle(), on ? WS_SYSMENU : 0, on ? 0 : WS_SYSMENU);
}

void Form::SetDialogBorder() {
  HWND hwnd = native_->window.Handle();
  RECT client;
  GetClientRect(hwnd, &client);
  SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
  ChangeStyle(hwnd, WS_DLGFRAME, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  // The thinner frame keeps the client area the size it had: the contents were laid out for it.
  SetClientSize(client.right, client.bottom);
}

void Form::SetInputEnabled(bool enabled) { EnableWindow(native_->window.Handle(), enabled); }
bool Form::InputEnabled() const { return IsWindowEnabled(native_->window.Handle()); }

}  // namespace ui
