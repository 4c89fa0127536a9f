// The window timer on QTimer; a handler's exception goes to the standard exception box.
#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/timer.h"

namespace ui {

struct Timer::Native {
  QTimer timer;
};

Timer::Timer(Form& /*owner*/, const std::string& name) : native_(std::make_unique<Native>()) {
  native_->timer.setObjectName(QString::fromStdString(name));
  QObject::connect(&native_->timer, &QTimer::timeout, &native_->timer, [this] {
    Guarded([this] {
      if (OnTimer) OnTimer();
    });
  });
}

Timer::~Timer() = default;

void Timer::Apply() {
  // An interval of 0 never fires, as a Windows timer that is not set.
  if (enabled_ && interval_ > 0) {
    native_->timer.start(interval_);
  } else {
    native_->timer.stop();
  }
}

}  // namespace ui
