// A window timer: fires OnTimer every Interval milliseconds while Enabled, on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class Form;

class Timer {
 public:
  Timer(Form& owner, const std::string& name);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);  // 1000 when never set
  bool Enabled() const { return enabled_; }
  // Enabling (re)starts a full interval; disabling stops it.
  void SetEnabled(bool enabled);
  std::function<void()> OnTimer;

 private:
  struct Native;
  // Starts or stops the platform's timer as Interval and Enabled say.
  void Apply();

  std::unique_ptr<Native> native_;
  int interval_ = 1000;
  bool enabled_ = false;
};

}  // namespace ui
