// The timer's settings, common to every platform.
#include "platform/ui/timer.h"

namespace ui {

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  Apply();  // a new interval starts over, as on Windows
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Apply();
}

}  // namespace ui
