// The window driver on Qt widgets: forms are top-level widgets named by their instance names, controls
// child widgets named by their component names; clicks and keys go through Qt Test.
#include "tests/support/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <stdexcept>

#include "platform/text/sjis.h"

namespace testing_support {

// A QPointer becomes null when Qt destroys the widget, which is what lets Widget() below throw
// instead of touching a deleted window.
struct Window::Native {
  QPointer<QWidget> widget;
};

namespace {

// Both go through UTF-8: the QString's UTF-8 form is handed to text::FromUtf8, and text::ToUtf8's
// result is read back as UTF-8.
std::string Cp932(const QString& s) { return text::FromUtf8(s.toStdString()); }
QString FromCp932(const std::string& cp932) { return QString::fromStdString(text::ToUtf8(cp932)); }

// Each call makes a fresh Native, so two Window values for one widget are separate objects;
// operator== compares the widgets they point at.
Window Wrap(QWidget* widget) { return Window(std::make_shared<Window::Native>(Window::Native{widget})); }

std::optional<Window> WrapIf(QWidget* widget) {
  if (!widget) return std::nullopt;
  return Wrap(widget);
}

// Only visible buttons count, so a hidden button neither shows up in Buttons() nor matches by its
// text in Click().
QList<QAbstractButton*> VisibleButtons(const QWidget& window) {
  QList<QAbstractButton*> visible;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->isVisible()) visible.append(button);
  }
  return visible;
}

// Counts the windows shown, from the first question on.
class ShowCounter : public QObject {
 public:
  // Parented to qApp so the application deletes it; filtering on qApp sees the events of every
  // object in the program before they arrive.
  ShowCounter() : QObject(qApp) { qApp->installEventFilter(this); }
  unsigned long count = 0;

 private:
  bool eventFilter(QObject* object, QEvent* event) override {
    // Only Show events of top-level widgets count, so a child control becoming visible adds
    // nothing; returning false passes every event on unchanged.
    if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) ++count;
    return false;
  }
};

Qt::Key QtKey(std::uint16_t vk) {
  // The 24 function keys map by offset, e.g. VK_F1 + 4 becomes Key_F1 + 4, which is Key_F5.
  if (vk >= ui::VK_F1 && vk < ui::VK_F1 + 24) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - ui::VK_F1));
  // Qt's codes for letters and digits are their uppercase ASCII codes, so these values pass
  // through unchanged.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<Qt::Key>(vk);
  switch (vk) {
    case ui::VK_ESCAPE: return Qt::Key_Escape;
    case ui::VK_RETURN: return Qt::Key_Return;
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    // Any other key throws, so a test that presses an unmapped key fails at once instead of
    // sending some other key.
    default: throw std::runtime_error("no Qt key for the virtual key " + std::to_string(vk));
  }
}

// Each flag maps on its own, e.g. ssShift | ssCtrl gives Shift plus Control; an empty state gives
// no modifiers.
Qt::KeyboardModifiers QtModifiers(ui::ShiftState shift) {
  Qt::KeyboardModifiers modifiers;
  if (shift & ui::ssShift) modifiers |= Qt::ShiftModifier;
  if (shift & ui::ssCtrl) modifiers |= Qt::ControlModifier;
  if (shift & ui::ssAlt) modifiers |= Qt::AltModifier;
  return modifiers;
}

}  // namespace

// --- Windows -------------------------------------------------------------------------------------------------

std::optional<Window> Window::Find(const std::string& name) {
  // The name must equal the widget's object name exactly; there is no partial or case-blind match.
  const QString wanted = QString::fromStdString(name);
  // Of two shown windows of one name (a message box over another), the one the program waits on.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal->objectName() == wanted) return Wrap(modal);
  // Otherwise the first visible top-level widget with the name wins, in the order Qt lists them;
  // hidden forms that still exist are skipped.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->objectName() == wanted) return Wrap(window);
  }
  return std::nullopt;
}

// Both give nullopt when Qt reports no such widget, e.g. when no window of the program has focus.
std::optional<Window> Window::Active() { return WrapIf(QApplication::activeWindow()); }
std::optional<Window> Window::Modal() { return WrapIf(QApplication::activeModalWidget()); }

unsigned long Window::Showings() {
  // A function-local static, so counting starts only at the first call; windows shown before it
  // are never counted, and later calls return the running total.
  static ShowCounter* counter = new ShowCounter;  // a child of the application, which deletes it
  return counter->count;
}

Rect Window::WorkArea() {
  // The primary screen's area minus what the window system reserves, such as task bars.
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return {area.x(), area.y(), area.width(), area.height()};
}

namespace {

QWidget& Widget(const std::shared_ptr<Window::Native>& native) {
  if (!native->widget) throw std::runtime_error("the window is gone");
  return *native->widget;
}

template <class Kind>
Kind* ControlOf(const QWidget& window, const std::string& name) {
  // findChild searches at any depth, so controls inside panels are found; with two controls of one
  // name the first Qt returns is used.
  auto* control = window.findChild<QWidget*>(QString::fromStdString(name));
  if (!control) throw std::runtime_error(window.objectName().toStdString() + " has no control " + name);
  // A plain QWidget needs no cast; any other kind is checked with qobject_cast, and a mismatch
  // throws naming the expected class.
  if constexpr (std::is_same_v<Kind, QWidget>) {
    return control;
  } else {
    auto* kind = qobject_cast<Kind*>(control);
    if (!kind) throw std::runtime_error(name + " is not a " + Kind::staticMetaObject.className());
    return kind;
  }
}

}  // namespace

std::string Window::Name() const { return Widget(native_).objectName().toStdString(); }
std::string Window::Caption() const { return Cp932(Widget(native_).windowTitle()); }

std::string Window::MessageText() const {
  auto* box = qobject_cast<QMessageBox*>(&Widget(native_));
  if (!box) return {};
  // The bytes come from the box's dynamic property cp932Text; without it they are empty, and the
  // check below then throws unless the box shows no text.
  std::string given = box->property("cp932Text").toByteArray().toStdString();
  // What the user reads: the same text, each line break (CR, LF or CR LF) on a line of its own.
  QString shown = FromCp932(given);
  // CR LF must be replaced before lone CR, or it would become two breaks; e.g. "a\r\nb\rc" becomes
  // "a\nb\nc".
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  // Throwing here means the bytes returned are always those the box displays.
  if (box->text() != shown) throw std::runtime_error("the box shows another text than it was given");
  return given;
}

bool Window::Visible() const { return Widget(native_).isVisible(); }

bool Window::Enabled() const {
  QWidget& window = Widget(native_);
  QWidget* modal = QApplication::activeModalWidget();
  // A modal widget blocks input to other windows while their isEnabled stays true, so only the
  // modal itself counts as enabled while one is active.
  return window.isEnabled() && (!modal || modal == &window);
}

bool Window::Minimized() const { return Widget(native_).windowState() & Qt::WindowMinimized; }
bool Window::StaysOnTop() const { return Widget(native_).windowFlags() & Qt::WindowStaysOnTopHint; }

bool Window::HasCloseBox() const {
  // Without customized hints the window system gives every window a close box.
  Qt::WindowFlags flags = Widget(native_).windowFlags();
  // Either the hints are not customized, or they are and include the close button explicitly.
  return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowCloseButtonHint);
}

Rect Window::Frame() const {
  QRect frame = Widget(native_).frameGeometry();
  return {frame.x(), frame.y(), frame.width(), frame.height()};
}

// Both measure the widget without its frame, with the origin at 0, 0.
Rect Window::Size() const { return Client(); }

Rect Window::Client() const {
  QWidget& window = Widget(native_);
  return {0, 0, window.width(), window.height()};
}

bool Window::Resizable() const {
  QWidget& window = Widget(native_);
  // Resizable when minimum and maximum differ in either dimension; a fixed size sets both equal.
  return window.minimumSize() != window.maximumSize();
}

std::vector<std::string> Window::Buttons() const {
  std::vector<std::string> texts;
  for (QAbstractButton* button : VisibleButtons(Widget(native_))) texts.push_back(Cp932(button->text()));
  return texts;
}

// Compares the guarded widgets, so two windows whose widgets are both gone compare equal, both
// being null.
bool Window::operator==(const Window& other) const { return native_->widget == other.native_->widget; }

// --- Controls ------------------------------------------------------------------------------------------------

bool Window::Has(const std::string& control) const {
  // Unlike ControlOf, a missing control gives false instead of throwing, though the window itself
  // must still exist.
  return Widget(native_).findChild<QWidget*>(QString::fromStdString(control)) != nullptr;
}

std::string Window::Text(const std::string& control) const {
  QWidget* widget = ControlOf<QWidget>(Widget(native_), control);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return Cp932(edit->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return Cp932(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return Cp932(button->text());
  // A plain text edit joins lines with LF; each becomes CR LF, e.g. "a\nb" is returned as
  // "a\r\nb".
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return Cp932(memo->toPlainText().replace('\n', "\r\n"));
  throw std::runtime_error(control + " has no text");
}

void Window::SetText(const std::string& edit, const std::string& text) {
  // setText emits textChanged but not textEdited, so only handlers on the former see this change.
  ControlOf<QLineEdit>(Widget(native_), edit)->setText(FromCp932(text));
}

bool Window::Masked(const std::string& edit) const {
  // Any echo mode other than Normal counts as masked, whether Password, NoEcho or
  // PasswordEchoOnEdit.
  return ControlOf<QLineEdit>(Widget(native_), edit)->echoMode() != QLineEdit::Normal;
}

void Window::Click(const std::string& button) {
  QWidget& window = Widget(native_);
  // The object name is tried first; only if no button has it are visible buttons matched by their
  // CP932 text, the first match winning.
  auto* target = window.findChild<QAbstractButton*>(QString::fromStdString(button));
  if (!target) {
    for (QAbstractButton* candidate : VisibleButtons(window)) {
      if (Cp932(candidate->text()) == button) {
        target = candidate;
        break;
      }
    }
  }
  if (!target) throw std::runtime_error(window.objectName().toStdString() + " has no button " + text::ToUtf8(button));
  // A hidden or disabled button is found but not clicked; the click's handlers run inside this
  // call, so a dialog they open runs its loop before Click returns.
  if (target->isVisible() && target->isEnabled()) QTest::mouseClick(target, Qt::LeftButton);
}

void Window::Focus(const std::string& control) { ControlOf<QWidget>(Widget(native_), control)->setFocus(); }

std::string Window::Focused() const {
  QWidget& window = Widget(native_);
  // The inner widget of a control (a list's viewport) stands for the control.
  for (QWidget* w = QApplication::focusWidget(); w && w != &window; w = w->parentWidget()) {
    if (w->window() != &window) break;
    if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) return w->objectName().toStdString();
  }
  return {};
}

bool Window::ControlVisible(const std::string& control) const {
  return ControlOf<QWidget>(Widget(native_), control)->isVisible();
}

bool Window::ControlEnabled(const std::string& control) const {
  return ControlOf<QWidget>(Widget(native_), control)->isEnabled();
}

Rect Window::Bounds(const std::string& control) const {
  QRect bounds = ControlOf<QWidget>(Widget(native_), control)->geometry();
  return {bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

std::string Window::ParentOf(const std::string& control) const {
  QWidget& window = Widget(native_);
  QWidget* parent = ControlOf<QWidget>(window, control)->parentWidget();
  // A direct child of the window reports an empty string; otherwise the parent's object name,
  // which is itself empty for an unnamed container.
  return parent == &window ? std::string() : parent->objectName().toStdString();
}

bool Window::ReadOnly(const std::string& control) const {
  QWidget* widget = ControlOf<QWidget>(Widget(native_), control);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->isReadOnly();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->isReadOnly();
  // Only line edits and plain text edits have this state; every other kind throws.
  throw std::runtime_error(control + " is no edit");
}

std::string Window::FontFamily(const std::string& control) const {
  // The first family of the font, or an empty text when the font names none, since value(0) then
  // gives an empty QString.
  return Cp932(ControlOf<QWidget>(Widget(native_), control)->font().families().value(0));
}

int Window::FontPixels(const std::string& control) const {
  // Qt returns -1 when the font's size was set in points rather than pixels.
  return ControlOf<QWidget>(Widget(native_), control)->font().pixelSize();
}

int Window::Position(const std::string& progressBar) const {
  return ControlOf<QProgressBar>(Widget(native_), progressBar)->value();
}

int Window::Min(const std::string& progressBar) const {
  return ControlOf<QProgressBar>(Widget(native_), progressBar)->minimum();
}

int Window::Max(const std::string& progressBar) const {
  return ControlOf<QProgressBar>(Widget(native_), progressBar)->maximum();
}

std::vector<std::string> Window::Rows(const std::string& grid) const {
  auto* table = ControlOf<QTableWidget>(Widget(native_), grid);
  std::vector<std::string> rows;
  for (int row = 0; row < table->rowCount(); ++row) {
    QTableWidgetItem* item = table->item(row, 0);
    // Only column 0 is read; a cell with no item gives an empty string, so the result keeps one
    // entry per row.
    rows.push_back(item ? Cp932(item->text()) : std::string());
  }
  return rows;
}

int Window::CurrentRow(const std::string& grid) const {
  // -1 when the table has no current row.
  return ControlOf<QTableWidget>(Widget(native_), grid)->currentRow();
}

// --- Input ---------------------------------------------------------------------------------------------------

void Window::PressKey(std::uint16_t virtualKey, ui::ShiftState shift) {
  QWidget& window = Widget(native_);
  QWidget* focus = QApplication::focusWidget();
  // Keys go to the focused widget when it lies in this window, otherwise to the window itself.
  QWidget* target = focus && focus->window() == &window ? focus : &window;
  // Qt Test presses the modifier keys first, each as a key of its own, as Windows does.
  QTest::keyClick(target, QtKey(virtualKey), QtModifiers(shift));
}

// close() sends a close event, which the window's handler may refuse, just as with the close box.
void Window::PressCloseBox() { Widget(native_).close(); }

void Window::Activate() {
  QWidget& window = Widget(native_);
  // activateWindow asks the window system, which may refuse; setActiveWindow makes Qt treat the
  // window as active regardless.
  window.activateWindow();
  QApplication::setActiveWindow(&window);
}

// Qt's text uses LF for line breaks; each becomes CR LF before the conversion to CP932.
std::string ClipboardText() { return Cp932(QApplication::clipboard()->text().replace('\n', "\r\n")); }
void SetClipboardText(const std::string& text) { QApplication::clipboard()->setText(FromCp932(text)); }

// A queued call on qApp runs once an event loop takes control again, after the events already
// waiting, including inside a dialog's own loop.
void Later(std::function<void()> step) { QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection); }

}  // namespace testing_support
