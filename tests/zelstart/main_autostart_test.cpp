// ZelStart's main window started without arguments: minimized, with the automatic start set going.
#include "zelstart/main.h"

#include <gtest/gtest.h>

#include "tests/support/window_driver.h"

TEST(UnattendedMode, TheMainWindowStartsMinimizedAndTheAutomaticStartFiresOnceIntoTheCountdown) {
  EXPECT_TRUE(IsAutoStart());
  CreateWindows(ui::Application::Instance());

  // Set going by the creation of the windows, before the message loop runs.
  EXPECT_TRUE(fMain->TimerAutoStart.Enabled());
  EXPECT_EQ(fMain->TimerAutoStart.Interval(), 1);
  EXPECT_FALSE(fMain->Timer1.Enabled());
  EXPECT_EQ(fMain->Timer1.Interval(), 1000);
  // The sequence is under way: the test panel takes no clicks until it ends.
  for (ui::Button* button : {&fMain->ButtonTestDownload, &fMain->ButtonTestNextSoftStartNoLogin,
                             &fMain->ButtonTestNextSoftStartAutoLogin, &fMain->ButtonTestAuto,
                             &fMain->ButtonTestDbRestructure}) {
    EXPECT_FALSE(button->Enabled());
  }

  struct {
    ui::WindowState state;
    int width;
    bool countdownEnabled;
  } seen{};
  testing_support::Later([&] {
    seen.state = fMain->State();
    seen.width = fMain->Width();
  });
  // Closed before the countdown's first tick, which would run the sequence.
  ui::Timer watch(*fMain, "watch");
  watch.SetInterval(1);
  watch.OnTimer = [&] {
    if (fMain->TimerAutoStart.Enabled()) return;
    seen.countdownEnabled = fMain->Timer1.Enabled();
    fMain->Close();
  };
  watch.SetEnabled(true);

  ui::Application::Instance().Run();

  EXPECT_EQ(seen.state, ui::WindowState::Minimized);
  EXPECT_EQ(seen.width, 217);
  EXPECT_TRUE(seen.countdownEnabled);
  EXPECT_FALSE(fMain->TimerAutoStart.Enabled());
}
