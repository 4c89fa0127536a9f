// The window timer on QTimer; a handler's exception goes to the standard exception box.
#include "platform/ui/timer.h"

#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace ui {

Timer::Timer(Form& /*owner*/, const std::string& name) : timer_(std::make_unique<QTimer>()) {
  timer_->setObjectName(QString::fromStdString(name));
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    Guarded([this] {
      if (OnTimer) OnTimer();
    });
  });
}

Timer::~Timer() = default;

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  SetEnabled(enabled_);  // a new interval starts over, as on Windows
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  // An interval of 0 never fires, as a Windows timer that is not set.
  if (enabled_ && interval_ > 0) {
    timer_->start(interval_);
  } else {
    timer_->stop();
  }
}

}  // namespace ui
