// ZelStart's main window started without arguments: minimized, with the automatic start set going.
#include "zelstart/main.h"

#include <QTimer>

#include <gtest/gtest.h>

TEST(UnattendedMode, TheMainWindowStartsMinimizedWithTheAutomaticStartEnabled) {
  EXPECT_TRUE(IsAutoStart());
  CreateWindows(ui::Application::Instance());
  struct {
    ui::WindowState state;
    int width;
  } seen{};
  QTimer::singleShot(0, [&] {
    seen = {fMain->State(), fMain->Width()};
    fMain->Close();
  });

  ui::Application::Instance().Run();

  EXPECT_EQ(seen.state, ui::WindowState::Minimized);
  EXPECT_EQ(seen.width, 217);
  EXPECT_TRUE(fMain->TimerAutoStart.Enabled());
  EXPECT_EQ(fMain->TimerAutoStart.Interval(), 1);
  EXPECT_FALSE(fMain->Timer1.Enabled());
  EXPECT_EQ(fMain->Timer1.Interval(), 1000);
}
