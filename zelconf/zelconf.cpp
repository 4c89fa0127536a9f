// ZelConf's process entry: creates its window, runs the message loop, shows what escapes them.
#include <exception>

#include "platform/ui/application.h"
#include "zelconf/main.h"

int main(int argc, char** argv) {
  ui::Application application(argc, argv, "ZelConf");
  try {
    application.CreateForm(fMain);
    application.Run();
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  return 0;
}
