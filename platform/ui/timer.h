// A window timer: fires OnTimer every Interval milliseconds while Enabled, on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace ui {

class Form;

class Timer {
 public:
  Timer(Form& owner, const std::string& name);
  ~Timer();
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);  // 1000 when never set
  bool Enabled() const { return enabled_; }
  // Enabling (re)starts a full interval; disabling stops it.
  void SetEnabled(bool enabled);
  std::function<void()> OnTimer;

 private:
  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
  bool enabled_ = false;
};

}  // namespace ui
