// The form's window on QDialog: events, the modal loop, placement and key routing.

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/ui/application.h"
#include "native_qt.h"
#include "qt_text.h"

namespace ui {
namespace {

std::uint16_t VirtualKey(int key) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint16_t>(VK_F1 + (key - Qt::Key_F1));
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    return static_cast<std::uint16_t>(key);  // Qt and Windows share the ASCII codes here
  }
  switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}

ShiftState KeyboardShift(Qt::KeyboardModifiers modifiers) {
  ShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  return shift;
}

ShiftState MouseShift(Qt::MouseButtons buttons) {
  ShiftState shift = 0;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

// An editable multi-line edit keeps Enter for itself.
bool WantsReturn(const QWidget* receiver) {
  for (const QWidget* w = receiver; w && !w->isWindow(); w = w->parentWidget()) {
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return !memo->isReadOnly();
  }
  return false;
}

// Brings a window just shown to the front as the active window. A window shown again stays inactive while the
// platform still counts it as its focus window from before it was hidden (offscreen, or X without a window
// manager); Windows activates it at every showing.
void ActivateShown(QWidget& window) {
  window.raise();
  window.activateWindow();
  if (QGuiApplication::focusWindow() == window.windowHandle() && !window.isActiveWindow()) {
    QApplication::setActiveWindow(&window);
  }
}

}  // namespace

// Sees every key press of the application first and lets the receiver's form take it before the focused
// control does. A key the form leaves alone is delivered on once, so that it does not reach the form again
// as Qt passes it up from the control to its parents.
class KeyRouter : public QObject {
 public:
  explicit KeyRouter(QObject* parent) : QObject(parent) {}

 private:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
    if (std::find(delivering_.begin(), delivering_.end(), event) != delivering_.end()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    auto* form = dynamic_cast<Form::Native*>(widget->window());
    if (!form) return false;
    if (form->PressedKey(widget, *static_cast<QKeyEvent*>(event))) return true;
    delivering_.push_back(event);
    QCoreApplication::sendEvent(receiver, event);
    delivering_.erase(std::find(delivering_.begin(), delivering_.end(), event));
    event->accept();
    return true;
  }

  std::vector<QEvent*> delivering_;
};

// Runs FormActivate when a form becomes the application's active window in place of another of its windows
// (a message box closing gives the activation back to its form), as Windows does, but not when the whole
// application comes back from another one: the window that was active last is remembered across.
class ActivationWatch : public QObject {
 public:
  explicit ActivationWatch(QObject* parent) : QObject(parent) {}

 private:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!receiver->isWidgetType() || !static_cast<QWidget*>(receiver)->isWindow()) return false;
    auto* window = static_cast<QWidget*>(receiver);
    if (event->type() == QEvent::Hide && window == lastActive_) lastActive_ = nullptr;
    if (event->type() == QEvent::WindowActivate && window != lastActive_) {
      lastActive_ = window;
      if (auto* form = dynamic_cast<Form::Native*>(window)) form->Activated();
    }
    return false;
  }

  QPointer<QWidget> lastActive_;
};

namespace {

// One filter of the kind for the whole application, installed by the first form.
template <class Filter>
void InstallOnce() {
  static Filter* filter = nullptr;
  if (filter) return;
  filter = new Filter(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace

Form::Native::Native(Form& owner) : QDialog(nullptr, Qt::Window), form(owner) {
  InstallOnce<KeyRouter>();
  InstallOnce<ActivationWatch>();
  setFont(FormFont());
}

void Form::Native::Activated() {
  Guarded([this] { form.FormActivate(); });
}

bool Form::Native::PressedKey(QWidget* receiver, QKeyEvent& event) {
  return form.PressedKey(VirtualKey(event.key()), KeyboardShift(event.modifiers()),
                         MouseShift(QGuiApplication::mouseButtons()), WantsReturn(receiver));
}

void Form::Native::PlaceOnScreen() {
  if (position != Position::ScreenCenter) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // The whole window, frame included, is centred, as Windows centres it; move() places the frame, which the
  // platform knows once the window exists.
  if (!testAttribute(Qt::WA_WState_Created)) create();
  QRect window = frameGeometry();
  window.moveCenter(screen->availableGeometry().center());
  move(window.topLeft());
}

void Form::Native::closeEvent(QCloseEvent* event) {
  // The close box goes through the close protocol, which hides the window itself when it may close.
  event->ignore();
  Guarded([this] { form.Close(); });
}

void Form::Native::keyPressEvent(QKeyEvent* event) {
  // Not QDialog's: Esc and Enter belong to the form's Cancel and Default buttons.
  QWidget::keyPressEvent(event);
}

void Form::Native::reject() { done(mrCancel); }

void Form::Native::done(int result) {
  if (form.modal_) {
    form.SetModalResult(result == mrNone ? mrCancel : result);
  } else {
    form.Close();
  }
}

Form::Form(const std::string& name, const std::string& caption) : native_(std::make_unique<Native>(*this)) {
  native_->setObjectName(QString::fromStdString(name));
  native_->setWindowTitle(ToQt(caption));
}

Form::~Form() { Application::FormDestroyed(*this); }

int Form::ShowModal() {
  Native& window = *native_;
  if (window.isVisible()) window.hide();  // a shown window cannot turn modal
  QPointer<QWidget> previous = QApplication::activeWindow();
  modal_ = true;
  modalResult_ = mrNone;
  window.setWindowModality(Qt::ApplicationModal);
  window.PlaceOnScreen();
  window.show();
  ActivateShown(window);
  QEventLoop loop;
  window.modalLoop = &loop;
  for (;;) {
    if (modalResult_ == mrNone) loop.exec(QEventLoop::DialogExec);
    if (modalResult_ == mrNone) {  // the application is ending
      modalResult_ = mrCancel;
      break;
    }
    if (CloseModal()) break;
  }
  window.modalLoop = nullptr;
  modal_ = false;
  window.hide();
  window.setWindowModality(Qt::NonModal);
  ActivateAgain(previous);
  return modalResult_;
}

void Form::Show() {
  Native& window = *native_;
  window.PlaceOnScreen();
  window.show();
  if (!(window.windowState() & Qt::WindowMinimized)) {
    ActivateShown(window);
    return;
  }
  // X window managers map a window that is shown minimized as a normal one; once it is mapped it is asked
  // again, and it is not activated, which would restore it.
  QTimer::singleShot(0, &window, [&window] {
    if (!(window.windowState() & Qt::WindowMinimized)) return;
    window.setWindowState(Qt::WindowNoState);
    window.setWindowState(Qt::WindowMinimized);
  });
}

void Form::Hide() { native_->hide(); }
bool Form::Visible() const { return native_->isVisible(); }

void Form::SetModalResult(int result) {
  modalResult_ = result;
  if (modal_ && result != mrNone && native_->modalLoop) native_->modalLoop->quit();
}

std::string Form::Caption() const { return FromQt(native_->windowTitle()); }
void Form::SetCaption(const std::string& caption) { native_->setWindowTitle(ToQt(caption)); }
int Form::Width() const { return native_->width(); }
void Form::SetWidth(int width) { native_->resize(width, native_->height()); }
void Form::SetSize(int width, int height) { native_->resize(width, height); }
void Form::SetClientSize(int width, int height) { native_->resize(width, height); }
void Form::SetPosition(Position position) { native_->position = position; }
void Form::SetDesignedPlace(int left, int top) { native_->move(left, top); }

WindowState Form::State() const {
  if (native_->windowState() & Qt::WindowMinimized) return WindowState::Minimized;
  if (native_->windowState() & Qt::WindowMaximized) return WindowState::Maximized;
  return WindowState::Normal;
}

void Form::SetState(WindowState state) {
  switch (state) {
    case WindowState::Normal: native_->setWindowState(Qt::WindowNoState); break;
    case WindowState::Minimized: native_->setWindowState(Qt::WindowMinimized); break;
    case WindowState::Maximized: native_->setWindowState(Qt::WindowMaximized); break;
  }
}

void Form::SetStayOnTop(bool on) {
  bool shown = native_->isVisible();
  native_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown) native_->show();  // changing the flags hides the window
}

void Form::SetBorderIcons(bool on) {
  Native& window = *native_;
  bool shown = window.isVisible();
  window.setWindowFlag(Qt::CustomizeWindowHint, !on);
  window.setWindowFlag(Qt::WindowTitleHint, true);
  window.setWindowFlag(Qt::WindowSystemMenuHint, on);
  window.setWindowFlag(Qt::WindowCloseButtonHint, on);
  window.setWindowFlag(Qt::WindowMinMaxButtonsHint, on);
  if (shown) window.show();
}

void Form::SetDialogBorder() {
  native_->setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  native_->setFixedSize(native_->size());
}

void Form::SetInputEnabled(bool enabled) { native_->setEnabled(enabled); }
bool Form::InputEnabled() const { return native_->isEnabled(); }

}  // namespace ui
