// ZelStart's process entry: creates the windows, runs the message loop, shows what escapes them.
#include <exception>

#include "platform/ui/application.h"
#include "zelstart/main.h"

int main(int argc, char** argv) {
  ui::Application application(argc, argv, "ZelStart");
  try {
    CreateWindows(application);
    application.Run();
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  return 0;
}
