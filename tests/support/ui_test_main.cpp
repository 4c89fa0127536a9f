// main() of a test executable that shows windows: one ui::Application "ZelStart" for all its tests.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  // Qt's windows need no display: they are drawn offscreen unless the caller chose a platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  ui::Application application(argc, argv, "ZelStart");
  return RUN_ALL_TESTS();
}
