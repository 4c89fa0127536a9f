// The window driver's part common to every platform: waiting, and a shown window or a failure naming it.
#include "tests/support/window_driver.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/ui/application.h"

namespace testing_support {

Window Window::Shown(const std::string& name) {
  std::optional<Window> window = Find(name);
  if (!window) throw std::runtime_error("no window " + name + " is shown");
  return *window;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    ui::Application::ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace testing_support
