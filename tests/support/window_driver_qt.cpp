// The window driver on Qt: windows and controls are widgets found by their objectName; input goes through
// QTest as the keyboard and the mouse would give it.
#include "tests/support/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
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
namespace {

std::string Cp932(const QString& s) { return text::FromUtf8(s.toStdString()); }
QString FromCp932(const std::string& s) { return QString::fromStdString(text::ToUtf8(s)); }

Qt::Key QtKey(std::uint16_t virtualKey) {
  if (virtualKey >= ui::VK_F1 && virtualKey < ui::VK_F1 + 24) return static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - ui::VK_F1));
  switch (virtualKey) {
    case ui::VK_ESCAPE: return Qt::Key_Escape;
    case ui::VK_RETURN: return Qt::Key_Return;
    case 0x09: return Qt::Key_Tab;
    default: return static_cast<Qt::Key>(virtualKey);  // digits and letters share their codes
  }
}

Qt::KeyboardModifiers QtModifiers(ui::ShiftState shift) {
  Qt::KeyboardModifiers modifiers;
  if (shift & ui::ssShift) modifiers |= Qt::ShiftModifier;
  if (shift & ui::ssCtrl) modifiers |= Qt::ControlModifier;
  if (shift & ui::ssAlt) modifiers |= Qt::AltModifier;
  return modifiers;
}

Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

struct Window::Native {
  QPointer<QWidget> widget;

  QWidget& Self() const {
    if (!widget) throw std::runtime_error("the window is gone");
    return *widget;
  }

  template <class T = QWidget>
  T& Control(const std::string& name) const {
    T* control = Self().findChild<T*>(QString::fromStdString(name));
    if (!control) throw std::runtime_error("no control " + name + " of that kind on " + Self().objectName().toStdString());
    return *control;
  }
};

std::optional<Window> Window::Find(const std::string& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->objectName().toStdString() == name) {
      return Window(std::make_shared<Native>(Native{top}));
    }
  }
  return std::nullopt;
}

Window Window::Shown(const std::string& name) {
  std::optional<Window> window = Find(name);
  if (!window) throw std::runtime_error("no shown window " + name);
  return *window;
}

std::optional<Window> Window::Active() {
  QWidget* active = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
  if (!active) return std::nullopt;
  return Window(std::make_shared<Native>(Native{active}));
}

Rect Window::WorkArea() { return ToRect(QGuiApplication::primaryScreen()->availableGeometry()); }

std::string Window::Name() const { return native_->Self().objectName().toStdString(); }
std::string Window::Caption() const { return Cp932(native_->Self().windowTitle()); }

std::string Window::MessageText() const {
  QWidget& self = native_->Self();
  QVariant given = self.property("cp932Text");
  if (given.isValid()) return given.toByteArray().toStdString();
  auto* box = qobject_cast<QMessageBox*>(&self);
  return box ? Cp932(box->text()) : std::string();
}

bool Window::Visible() const { return native_->Self().isVisible(); }
bool Window::Enabled() const {
  QWidget& self = native_->Self();
  QWidget* modal = QApplication::activeModalWidget();
  return self.isEnabled() && (!modal || modal == &self);
}
bool Window::Minimized() const { return native_->Self().isMinimized(); }
bool Window::StaysOnTop() const { return native_->Self().windowFlags() & Qt::WindowStaysOnTopHint; }
bool Window::HasCloseBox() const { return native_->Self().windowFlags() & Qt::WindowCloseButtonHint; }
Rect Window::Frame() const { return ToRect(native_->Self().frameGeometry()); }
Rect Window::Size() const { return Client(); }
Rect Window::Client() const { return {0, 0, native_->Self().width(), native_->Self().height()}; }

bool Window::Resizable() const {
  const QWidget& self = native_->Self();
  return self.minimumSize() != self.maximumSize();
}

std::vector<std::string> Window::Buttons() const {
  std::vector<std::string> texts;
  for (QAbstractButton* button : native_->Self().findChildren<QAbstractButton*>()) {
    if (button->isVisible()) texts.push_back(Cp932(button->text()));
  }
  return texts;
}

bool Window::Has(const std::string& control) const {
  return native_->Self().findChild<QWidget*>(QString::fromStdString(control)) != nullptr;
}

std::string Window::Text(const std::string& control) const {
  QWidget& widget = native_->Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) return Cp932(edit->text());
  if (auto* label = qobject_cast<QLabel*>(&widget)) return Cp932(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) return Cp932(button->text());
  if (auto* memo = qobject_cast<QPlainTextEdit*>(&widget)) {
    return Cp932(memo->toPlainText().replace('\n', QStringLiteral("\r\n")));
  }
  throw std::runtime_error(control + " has no text");
}

void Window::SetText(const std::string& edit, const std::string& text) {
  native_->Control<QLineEdit>(edit).setText(FromCp932(text));
}

void Window::Click(const std::string& button) {
  QWidget& self = native_->Self();
  auto* target = self.findChild<QAbstractButton*>(QString::fromStdString(button));
  for (QAbstractButton* candidate : self.findChildren<QAbstractButton*>()) {
    if (!target && candidate->isVisible() && Cp932(candidate->text()) == button) target = candidate;
  }
  if (!target) throw std::runtime_error("no button " + text::ToUtf8(button) + " on " + self.objectName().toStdString());
  QTest::mouseClick(target, Qt::LeftButton);
}

void Window::Focus(const std::string& control) { native_->Control(control).setFocus(Qt::OtherFocusReason); }

std::string Window::Focused() const {
  QWidget* focused = native_->Self().focusWidget();
  return focused && focused->hasFocus() ? focused->objectName().toStdString() : std::string();
}

bool Window::ControlVisible(const std::string& control) const { return native_->Control(control).isVisible(); }
bool Window::ControlEnabled(const std::string& control) const { return native_->Control(control).isEnabled(); }
Rect Window::Bounds(const std::string& control) const { return ToRect(native_->Control(control).geometry()); }

std::string Window::ParentOf(const std::string& control) const {
  QWidget* parent = native_->Control(control).parentWidget();
  return parent == &native_->Self() ? std::string() : parent->objectName().toStdString();
}

bool Window::ReadOnly(const std::string& control) const {
  QWidget& widget = native_->Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(&widget)) return edit->isReadOnly();
  return native_->Control<QPlainTextEdit>(control).isReadOnly();
}

bool Window::PasswordMasked(const std::string& edit) const {
  return native_->Control<QLineEdit>(edit).echoMode() == QLineEdit::Password;
}

std::string Window::FontFamily(const std::string& control) const {
  return Cp932(native_->Control(control).font().families().value(0));
}

int Window::FontPixels(const std::string& control) const { return native_->Control(control).font().pixelSize(); }

int Window::Position(const std::string& progressBar) const { return native_->Control<QProgressBar>(progressBar).value(); }
int Window::Min(const std::string& progressBar) const { return native_->Control<QProgressBar>(progressBar).minimum(); }
int Window::Max(const std::string& progressBar) const { return native_->Control<QProgressBar>(progressBar).maximum(); }

std::vector<std::string> Window::Rows(const std::string& grid) const {
  auto& table = native_->Control<QTableWidget>(grid);
  std::vector<std::string> rows;
  for (int i = 0; i < table.rowCount(); ++i) rows.push_back(table.item(i, 0) ? Cp932(table.item(i, 0)->text()) : "");
  return rows;
}

int Window::CurrentRow(const std::string& grid) const { return native_->Control<QTableWidget>(grid).currentRow(); }

void Window::PressKey(std::uint16_t virtualKey, ui::ShiftState shift) {
  QWidget& self = native_->Self();
  QWidget* target = self.focusWidget() ? self.focusWidget() : &self;
  QTest::keyClick(target, QtKey(virtualKey), QtModifiers(shift));
}

void Window::PressCloseBox() { native_->Self().close(); }

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void Later(std::function<void()> step) { QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection); }

std::string ClipboardText() { return Cp932(QApplication::clipboard()->text().replace('\n', QStringLiteral("\r\n"))); }
void SetClipboardText(const std::string& text) { QApplication::clipboard()->setText(FromCp932(text)); }

}  // namespace testing_support
