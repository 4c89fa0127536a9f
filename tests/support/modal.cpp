// Answers modal windows by polling QApplication::activeModalWidget() every 10 ms.
#include "tests/support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/text/sjis.h"

namespace testing_support {
namespace {

std::string Cp932(const QString& s) { return text::FromUtf8(s.toStdString()); }

QList<QAbstractButton*> VisibleButtons(QWidget& window) {
  QList<QAbstractButton*> visible;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (button->isVisible()) visible.append(button);
  }
  return visible;
}

ModalWindow Describe(QWidget& window) {
  ModalWindow seen;
  seen.objectName = window.objectName().toStdString();
  seen.caption = Cp932(window.windowTitle());
  QVariant given = window.property("cp932Text");
  auto* box = qobject_cast<QMessageBox*>(&window);
  if (given.isValid()) {
    seen.text = given.toByteArray().toStdString();
    // What the user reads: the same text, each line break (CR, LF or CR LF) on a line of its own.
    if (box) {
      QString shown = QString::fromStdString(text::ToUtf8(seen.text));
      shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
      EXPECT_EQ(box->text().toStdString(), shown.toStdString()) << "the box shows another text than it was given";
    }
  } else if (box) {
    seen.text = Cp932(box->text());
  }
  for (QAbstractButton* button : VisibleButtons(window)) seen.buttons.push_back(Cp932(button->text()));
  return seen;
}

QWidget& KeyTarget(QWidget& window) { return window.focusWidget() ? *window.focusWidget() : window; }

// Runs a function for every window that is shown.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void()> shown) : shown_(std::move(shown)) { qApp->installEventFilter(this); }

 private:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) shown_();
    return false;
  }
  std::function<void()> shown_;
};

// Polls to wait for a window's activation before answering it anyway.
constexpr int kActivationPolls = 100;

}  // namespace

Answer ClickButton(const std::string& button) {
  return [button](QWidget& window) {
    for (QAbstractButton* candidate : VisibleButtons(window)) {
      if (candidate->objectName().toStdString() == button || Cp932(candidate->text()) == button) {
        QTest::mouseClick(candidate, Qt::LeftButton);
        return;
      }
    }
    ADD_FAILURE() << "no visible button " << text::ToUtf8(button) << " in " << window.objectName().toStdString();
    window.close();
  };
}

Answer PressEscape() {
  return [](QWidget& window) { QTest::keyClick(&KeyTarget(window), Qt::Key_Escape); };
}

Answer PressEnter() {
  return [](QWidget& window) { QTest::keyClick(&KeyTarget(window), Qt::Key_Return); };
}

Answer PressCloseBox() {
  return [](QWidget& window) { window.close(); };
}

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers) : answers_(std::move(answers)) {
  QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { Poll(); });
  // A modal window closed and shown again between two polls is still a new appearance.
  showWatch_ = std::make_unique<ShowWatch>([this] { observed_ = nullptr; });
  poll_.start(10);
}

ModalAnswerer::~ModalAnswerer() {
  poll_.stop();
  if (next_ < answers_.size()) ADD_FAILURE() << answers_.size() - next_ << " answer(s) found no modal window";
}

void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != observed_) {
    observed_ = modal;
    waiting_ = modal;
    waitedPolls_ = 0;
  }
  if (!waiting_ || waiting_ != modal) return;
  if (!modal->isActiveWindow() && ++waitedPolls_ < kActivationPolls) return;
  waiting_ = nullptr;
  // Answered from the event queue, not from inside this timer, so that the windows the answer opens in
  // turn are answered too (Qt does not fire a timer again while its own handler runs).
  QPointer<QWidget> window = modal;
  QMetaObject::invokeMethod(
      &poll_, [this, window] { if (window) Respond(*window); }, Qt::QueuedConnection);
}

void ModalAnswerer::Respond(QWidget& window) {
  seen_.push_back(Describe(window));
  if (next_ < answers_.size()) {
    answers_[next_++](window);
    return;
  }
  ADD_FAILURE() << "unexpected modal window " << seen_.back().objectName << " \"" << text::ToUtf8(seen_.back().caption)
                << "\": " << text::ToUtf8(seen_.back().text);
  window.close();
}

}  // namespace testing_support
