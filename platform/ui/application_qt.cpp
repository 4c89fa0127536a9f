// The application object on QApplication: its creation, the message loop and its end.
#include <QApplication>

#include "platform/ui/application.h"

namespace ui {

struct Application::Native {
  Native(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv, std::string title)
    : arguments_(ProgramArguments(argc, argv)), title_(std::move(title)) {
  // The arguments are taken above, before Qt takes out options of its own.
  native_ = std::make_unique<Native>(argc, argv);
  // Only the main form ends the program; hiding the last visible window must not.
  native_->app.setQuitOnLastWindowClosed(false);
  current_ = this;
}

Application::~Application() {
  DestroyForms();
  native_.reset();
  current_ = nullptr;
}

void Application::RunLoop() { native_->app.exec(); }

void Application::Terminate() {
  terminated_ = true;
  // Qt's quit outside its loop would make every later modal loop return at once: only quit a running loop.
  if (running_) QCoreApplication::quit();
}

void Application::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace ui
