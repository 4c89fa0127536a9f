// The controls of the program's windows as the standard Win32 controls; CP932 texts converted at the control.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "platform/ui/application.h"
#include "native_windows.h"

namespace ui {
namespace {

constexpr wchar_t kPanelClass[] = L"ZelPanel";

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The control's Native pointer is stored in the user data only after CreateWindowExW returns.
  // Messages sent during creation find null and get the default handling.
  auto* panel = reinterpret_cast<Control::Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!panel) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:  // the controls placed on the panel report to it
      // lParam holds the sending child's window. Commands with no window (menus, accelerators) are
      // ignored.
      if (lParam) Notify(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_SIZE:
      // A panel that is resized lays out its own docked children through its form.
      panel->form.LayOut(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      // With edges 0 (no bevel set) only the class's button-face background shows.
      if (panel->edges) DrawEdge(dc, &client, panel->edges, BF_RECT);
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

const wchar_t* PanelClass() {
  // The class is registered once, at the first call. If registration fails, every call returns
  // nullptr.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PanelProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // COLOR_BTNFACE + 1 is the Win32 notation for the system button-face colour as a class brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kPanelClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered ? kPanelClass : nullptr;
}

LRESULT CALLBACK WatchedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  // The control handles the message first, so the watcher sees its state afterwards, for example a
  // list view already resized on WM_SIZE.
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  // WM_NCDESTROY is the window's last message. The subclass is removed, and the watcher is not
  // called, because its Native may be going away.
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, WatchedProc, id);
    return result;
  }
  auto* control = reinterpret_cast<Control::Native*>(data);
  if (control->watch) control->watch(message, wParam);
  return result;
}

// A control's window, created on `parent` with the form's font, named and registered with its form.
std::unique_ptr<Control::Native> Made(Form::Native& form, HWND parent, const wchar_t* windowClass, DWORD style,
                                      const std::string& name, DWORD exStyle = 0, const std::string& text = {}) {
  // Qt's size for a control never given one.
  HWND window = CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 100,
                                30, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Native stores this object in the window, gives it the form's font and adds it to the form's
  // controls.
  return std::make_unique<Control::Native>(form, window, name);
}

std::unique_ptr<Control::Native> Made(Form& owner, const wchar_t* windowClass, DWORD style, const std::string& name,
                                      DWORD exStyle = 0, const std::string& text = {}) {
  Form::Native& form = owner.Window();
  // Controls on a form are children of the form's window, and those on a panel are children of the
  // panel's window (next overload). Both still belong to the form for layout and registration.
  return Made(form, form.window.Handle(), windowClass, style, name, exStyle, text);
}

std::unique_ptr<Control::Native> Made(Panel& panel, const wchar_t* windowClass, DWORD style, const std::string& name,
                                      DWORD exStyle = 0, const std::string& text = {}) {
  Control::Native& parent = panel.Window();
  return Made(parent.form, parent.Handle(), windowClass, style, name, exStyle, text);
}

LRESULT Send(const Control& control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(control.Window().Handle(), message, wParam, lParam);
}

LONG Style(const Control& control) { return GetWindowLongW(control.Window().Handle(), GWL_STYLE); }

// The place of a control in its parent's client area.
RECT PlaceInParent(HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  // Two POINTs make up the RECT, so both corners are mapped from screen coordinates to the
  // parent's client area.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

void DockTo(Control::Native& control, ui::Dock dock, int size) {
  control.dock = dock;
  control.dockSize = size;
  // The parent, either the form or a panel, is laid out again, so the new dock takes effect at
  // once.
  control.form.LayOut(GetParent(control.Handle()));
}

// "description|pattern;pattern|..." as GetOpenFileName's list of NUL-ended pairs, ended by one more NUL. A
// description without a pattern ("*.FDB||*.*") is its own pattern.
std::wstring FileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  // Every '|' ends a part, so "a||b" gives "a", "" and "b", and a filter without '|' is a single
  // part.
  for (std::size_t start = 0;;) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::wstring list;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    if (parts[i].empty()) continue;
    const std::string& pattern = i + 1 < parts.size() && !parts[i + 1].empty() ? parts[i + 1] : parts[i];
    // Appending L'\0' writes a real NUL into the wide string. "*.FDB||*.*" becomes "*.FDB", NUL,
    // "*.FDB", NUL, "*.*", NUL, "*.*", NUL.
    list += Wide(parts[i]) + L'\0' + Wide(pattern) + L'\0';
  }
  // The extra NUL ends the list. An empty filter yields only that NUL, since its one empty
  // description is skipped.
  return list + L'\0';
}

}  // namespace

std::wstring Wide(const std::string& cp932) {
  // A text that converts whole is returned directly, and only a text that fails is walked piece by
  // piece.
  if (std::optional<std::wstring> wide = text::ToWideExactly(cp932)) return *wide;
  // Character by character, as ToUtf8 shows a broken text on Linux.
  std::wstring wide;
  for (std::size_t i = 0; i < cp932.size();) {
    // A lead byte with a byte after it converts as a pair. A lead byte at the very end is taken
    // alone, and any unit that fails becomes U+FFFD.
    const std::size_t length = text::IsLeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size() ? 2 : 1;
    wide += text::ToWideExactly(std::string_view(cp932).substr(i, length)).value_or(L"\uFFFD");
    i += length;
  }
  return wide;
}

std::string WithCrLf(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair counts as one break, and a lone CR or LF becomes CR LF too. "a\nb\r\nc\rd"
    // comes out as "a\r\nb\r\nc\r\nd".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\r' || text[i] == '\n') {
      lines += "\r\n";
    } else {
      lines += text[i];
    }
  }
  return lines;
}

std::string WindowText(HWND window) {
  // One extra unit makes room for the terminating NUL. The string is then cut to the number of
  // characters GetWindowTextW actually copied.
  std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  wide.resize(static_cast<std::size_t>(GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
  return text::FromWide(wide);
}

HFONT JapaneseFont(const std::string& family, int pixels) {
  // A negative height asks GDI for that character height, without the cell's internal leading. The
  // Shift-JIS charset selects Japanese glyphs.
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(family).c_str());
}

HFONT FormFont() {
  // The font is created once, at the first call, and shared by every control.
  static const HFONT font = JapaneseFont("ＭＳ Ｐゴシック"_sj, 12);
  return font;
}

Control::Native::Native(Form::Native& form, HWND handle, const std::string& name) : form(form), window(handle, name) {
  // PanelProc reads this pointer back from the window's user data, and the destructor removes the
  // entry added to form.controls.
  SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
  form.controls.push_back(this);
}

Control::Native::~Native() {
  // The handlers go before the window: what its destruction sends must not reach them.
  RemoveWindowSubclass(Handle(), WatchedProc, 0);
  std::erase(form.controls, this);
}

void Control::Native::Watch(std::function<void(UINT, WPARAM)> watcher) {
  watch = std::move(watcher);
  // The subclass uses id 0 with this object as its data. A second Watch replaces the watcher, and
  // SetWindowSubclass updates the same subclass.
  SetWindowSubclass(Handle(), WatchedProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

Control::Control(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Control::~Control() = default;

void Control::SetBounds(int left, int top, int width, int height) {
  MoveWindow(native_->Handle(), left, top, width, height, TRUE);
}

// SW_SHOWNA shows the control without activating it.
void Control::SetVisible(bool visible) { ShowWindow(native_->Handle(), visible ? SW_SHOWNA : SW_HIDE); }
// The WS_VISIBLE bit is the control's own setting, whether or not its form is shown.
bool Control::Visible() const { return Style(*this) & WS_VISIBLE; }
void Control::SetEnabled(bool enabled) { EnableWindow(native_->Handle(), enabled); }
bool Control::Enabled() const { return !(Style(*this) & WS_DISABLED); }

void Control::SetFocus() {
  HWND control = native_->Handle();
  // A form that is not active takes the focus there when it becomes active, as a hidden Qt window does.
  if (GetActiveWindow() == GetAncestor(control, GA_ROOT)) {
    ::SetFocus(control);
  } else {
    native_->form.focus = control;
  }
}

void Control::AlignTop(int height) { DockTo(*native_, ui::Dock::Top, height); }
void Control::AlignBottom(int height) { DockTo(*native_, ui::Dock::Bottom, height); }
void Control::AlignClient() { DockTo(*native_, ui::Dock::Client, 0); }

void Control::AnchorTopRight() {
  HWND control = native_->Handle();
  RECT parent;
  GetClientRect(GetParent(control), &parent);
  // Only the gap is recorded here, measured now from the parent's client area. A control ending at
  // 380 in a 400-wide parent keeps a gap of 20.
  native_->rightGap = parent.right - PlaceInParent(control).right;
}

Button::Button(Form& owner, const std::string& name, const std::string& caption)
    : Control(Made(owner, L"Button", BS_PUSHBUTTON | WS_TABSTOP, name, 0, caption)), owner_(owner) {
  Connect();
}

Button::Button(Form& owner, Panel& parent, const std::string& name, const std::string& caption)
    : Control(Made(parent, L"Button", BS_PUSHBUTTON | WS_TABSTOP, name, 0, caption)), owner_(owner) {
  Connect();
}

void Button::Connect() {
  owner_.AddButton(*this);
  // onCommand gets the control's WM_COMMAND notification codes, and only BN_CLICKED counts as a
  // click.
  Window().onCommand = [this](WORD code) {
    if (code == BN_CLICKED) Click();
  };
}

std::string Button::Caption() const { return WindowText(Window().Handle()); }
bool Button::Pressable() const { return IsWindowVisible(Window().Handle()) && IsWindowEnabled(Window().Handle()); }
bool Button::Focused() const { return GetFocus() == Window().Handle(); }
// The final TRUE makes the button redraw with its new border.
void Button::ShowDefault(bool on) { Send(*this, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE); }

Edit::Edit(Form& owner, const std::string& name)
    : Control(Made(owner, L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, name, WS_EX_CLIENTEDGE)) {
  // The edit's own WM_KILLFOCUS names the window taking the focus: only another control of the form is
  // leaving the field, not the window losing the focus to another one (a message box).
  Window().Watch([this](UINT message, WPARAM wParam) {
    if (message != WM_KILLFOCUS) return;
    HWND next = reinterpret_cast<HWND>(wParam);
    HWND form = Window().form.window.Handle();
    // No OnExit runs when the focus goes to no window, to the form itself, or to a window under
    // another top-level window.
    if (!next || next == form || GetAncestor(next, GA_ROOT) != form) return;
    Guarded([this] {
      if (OnExit) OnExit();
    });
  });
}

std::string Edit::Text() const { return WindowText(Window().Handle()); }
void Edit::SetText(const std::string& text) { SetWindowTextW(Window().Handle(), Wide(text).c_str()); }
void Edit::SetReadOnly(bool on) { Send(*this, EM_SETREADONLY, on); }
bool Edit::ReadOnly() const { return Style(*this) & ES_READONLY; }

void Edit::SetPasswordChar(char c) {
  // Windows shows `c` itself as the mask, and 0 removes the masking. The repaint shows the change
  // at once.
  Send(*this, EM_SETPASSWORDCHAR, static_cast<unsigned char>(c));
  InvalidateRect(Window().Handle(), nullptr, TRUE);
}

namespace {

// Sizes a label to its text in its font, as the Qt label's adjustSize does.
void FitToText(HWND label) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
  HDC dc = GetDC(label);
  // The label's own font is selected so the text is measured as it will be drawn, then the
  // previous one is restored.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT extent{0, 0, 0, 0};
  // DT_CALCRECT only measures. An empty text is measured as one space to get a line's height, then
  // given width 0.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &extent, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, text.empty() ? 0 : extent.right, extent.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Plain text, as the Qt label shows it: "&" is no mnemonic; no word wrap, explicit line breaks kept.
constexpr DWORD kLabelStyle = SS_LEFTNOWORDWRAP | SS_NOPREFIX;

}  // namespace

Label::Label(Form& owner, const std::string& name, const std::string& caption)
    : Control(Made(owner, L"Static", kLabelStyle, name)) {
  SetCaption(caption);
}

Label::Label(Panel& parent, const std::string& name, const std::string& caption)
    : Control(Made(parent, L"Static", kLabelStyle, name)) {
  SetCaption(caption);
}

std::string Label::Caption() const { return WindowText(Window().Handle()); }

void Label::SetCaption(const std::string& caption) {
  SetWindowTextW(Window().Handle(), Wide(caption).c_str());
  FitToText(Window().Handle());
}

void Label::SetFontPixels(int pixels) {
  // ownFont keeps the new font for as long as the control exists.
  Window().ownFont.reset(JapaneseFont("ＭＳ Ｐゴシック"_sj, pixels));
  Send(*this, WM_SETFONT, reinterpret_cast<WPARAM>(Window().ownFont.get()), TRUE);
  FitToText(Window().Handle());
}

Panel::Panel(Form& owner, const std::string& name) : Control(Made(owner, PanelClass(), WS_CLIPCHILDREN, name)) {}

void Panel::SetBevel(bool raisedInner, bool loweredOuter) {
  // PanelProc's WM_PAINT draws these edge flags, and the invalidation repaints at once.
  Window().edges = (raisedInner ? BDR_RAISEDINNER : 0u) | (loweredOuter ? BDR_SUNKENOUTER : 0u);
  InvalidateRect(Window().Handle(), nullptr, TRUE);
}

Memo::Memo(Form& owner, const std::string& name)
    : Control(Made(owner, L"Edit", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, name, WS_EX_CLIENTEDGE)) {}

std::string Memo::Text() const { return WindowText(Window().Handle()); }
// A multiline edit breaks lines only at CR LF, so every line break is normalised first.
void Memo::SetText(const std::string& text) { SetWindowTextW(Window().Handle(), Wide(WithCrLf(text)).c_str()); }

void Memo::SetLines(const std::vector<std::string>& lines) {
  std::string all;
  // Lines are joined with CR LF, and breaks inside a line are passed on unchanged.
  for (std::size_t i = 0; i < lines.size(); ++i) all += (i > 0 ? "\r\n" : "") + lines[i];
  SetWindowTextW(Window().Handle(), Wide(all).c_str());
}

void Memo::SetReadOnly(bool on) { Send(*this, EM_SETREADONLY, on); }

void Memo::SetFont(const std::string& family, int pixels) {
  Window().ownFont.reset(JapaneseFont(family, pixels));
  Send(*this, WM_SETFONT, reinterpret_cast<WPARAM>(Window().ownFont.get()), TRUE);
}

void Memo::SelectAll() { Send(*this, EM_SETSEL, 0, -1); }
void Memo::CopyToClipboard() { Send(*this, WM_COPY); }

ProgressBar::ProgressBar(Form& owner, const std::string& name) : Control(Made(owner, PROGRESS_CLASSW, 0, name)) {
  // The initial range and position match the Qt bar: 0 to 100 at 0.
  Send(*this, PBM_SETRANGE32, 0, 100);
  Send(*this, PBM_SETPOS, 0);
}

// PBM_GETRANGE returns the low limit for TRUE and the high limit for FALSE.
int ProgressBar::Min() const { return static_cast<int>(Send(*this, PBM_GETRANGE, TRUE)); }
int ProgressBar::Max() const { return static_cast<int>(Send(*this, PBM_GETRANGE, FALSE)); }
int ProgressBar::Position() const { return static_cast<int>(Send(*this, PBM_GETPOS)); }
// PBM_SETRANGE32 sets both limits, so each setter passes the other limit's current value.
void ProgressBar::SetMin(int value) { Send(*this, PBM_SETRANGE32, static_cast<WPARAM>(value), Max()); }
void ProgressBar::SetMax(int value) { Send(*this, PBM_SETRANGE32, static_cast<WPARAM>(Min()), value); }
// The position is clamped to the range read back at this moment.
void ProgressBar::SetPosition(int value) { Send(*this, PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, Min(), Max()))); }

namespace {

// The one column fills the grid's width, as the Qt grid stretches its last column.
void FillWidth(HWND grid) { SendMessageW(grid, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0)); }

}  // namespace

Grid::Grid(Form& owner, const std::string& name)
    : Control(Made(owner, WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP,
                   name, WS_EX_CLIENTEDGE)) {
  Send(*this, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  // The column starts with an empty title until SetColumnTitle.
  column.pszText = const_cast<wchar_t*>(L"");
  Send(*this, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  FillWidth(Window().Handle());
  // The watcher runs after the list view has handled WM_SIZE, so the column is fitted to the new
  // width.
  Window().Watch([this](UINT message, WPARAM) {
    if (message == WM_SIZE) FillWidth(Window().Handle());
  });
}

void Grid::SetColumnTitle(const std::string& title) {
  std::wstring text = Wide(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = text.data();
  Send(*this, LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  FillWidth(Window().Handle());
}

void Grid::SetRows(const std::vector<std::string>& rows) {
  // All items are deleted, then inserted in order. Item i goes at index i, so each one is
  // appended.
  Send(*this, LVM_DELETEALLITEMS);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::wstring text = Wide(rows[i]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = text.data();
    Send(*this, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  FillWidth(Window().Handle());
}

int Grid::RowCount() const { return static_cast<int>(Send(*this, LVM_GETITEMCOUNT)); }

void Grid::SetCurrentRow(int row) {
  LVITEMW item{};
  item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  item.state = LVIS_FOCUSED | LVIS_SELECTED;
  Send(*this, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  Send(*this, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// A search from -1 with LVNI_FOCUSED finds the focused item. It returns -1 when there is none, as
// Qt's currentRow does.
int Grid::CurrentRow() const { return static_cast<int>(Send(*this, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); }

Image::Image(Panel& parent, const std::string& name) : Control(Made(parent, L"Static", 0, name)) {}

bool OpenDialog::Execute() {
  std::wstring filter = FileFilter(filter_);
  // The buffer starts empty, so the dialog offers no initial file name.
  wchar_t file[MAX_PATH] = L"";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_.Window().window.Handle();
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  // The current folder stays where it is: the program finds its files beside itself, not there.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // On a cancel or an error this returns false, and fileName_ keeps its previous value.
  if (!GetOpenFileNameW(&dialog)) return false;
  // Characters in the chosen path that have no CP932 code become "?".
  fileName_ = text::FromWide(file);
  return true;
}

}  // namespace ui
