// Finds the modal windows to answer on Qt: QApplication::activeModalWidget(), polled every 10 ms.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/modal.h"

namespace testing_support {
namespace {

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

struct ModalAnswerer::Poller {
  explicit Poller(ModalAnswerer& answerer) : answerer(answerer) {
    QObject::connect(&poll, &QTimer::timeout, &poll, [this] { Poll(); });
    poll.start(10);
  }

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != observed) {
      observed = modal;
      waiting = modal;
      waitedPolls = 0;
    }
    if (!waiting || waiting != modal) return;
    if (!modal->isActiveWindow() && ++waitedPolls < kActivationPolls) return;
    waiting = nullptr;
    // Answered from the event queue, not from inside this timer, so that the windows the answer opens in
    // turn are answered too (Qt does not fire a timer again while its own handler runs).
    QPointer<QWidget> window = modal;
    QMetaObject::invokeMethod(
        &poll,
        [this, window] {
          if (!window) return;
          std::optional<Window> active = Window::Active();
          if (active) answerer.Respond(*active);
        },
        Qt::QueuedConnection);
  }

  ModalAnswerer& answerer;
  QTimer poll;
  // A modal window closed and shown again between two polls is still a new appearance.
  ShowWatch showWatch{[this] { observed = nullptr; }};
  QPointer<QWidget> observed;  // the active modal window at the last poll
  QPointer<QWidget> waiting;   // a window that appeared and has not been answered yet
  int waitedPolls = 0;
};

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers)
    : answers_(std::move(answers)), poller_(std::make_unique<Poller>(*this)) {}

ModalAnswerer::~ModalAnswerer() {
  poller_.reset();
  if (next_ < answers_.size()) ADD_FAILURE() << answers_.size() - next_ << " answer(s) found no modal window";
}

}  // namespace testing_support
