// Driving a window of another process, as a user at the desktop would (other_window_windows.cpp).
#pragma once

#include <string>

namespace testing_support {

// Clicks the button captioned `caption` (UTF-8) in a window of the process `pid` as soon as it shows, waiting at
// most `seconds`; false when no such button showed.
bool ClickButtonOfProcess(int pid, const std::string& caption, int seconds);
// Whether the process `pid` shows a top-level window titled `title` (UTF-8), neither hidden nor minimized, within
// `seconds`.
bool ShowsWindowOfProcess(int pid, const std::string& title, int seconds);

}  // namespace testing_support
