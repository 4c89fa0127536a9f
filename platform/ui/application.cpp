// The application object on QApplication: command line, main form, message loop, standard exception box.
#include "platform/ui/application.h"

#include <QApplication>

#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"

namespace ui {
namespace {

Application* current = nullptr;

}  // namespace

Application::Application(int& argc, char** argv, std::string title) : title_(std::move(title)) {
  // The program sees its command line as the system gave it, before Qt takes out options of its own.
  for (int i = 0; i < argc; ++i) arguments_.push_back(text::FromUtf8(argv[i]));
  app_ = std::make_unique<QApplication>(argc, argv);
  // Only the main form ends the program; hiding the last visible window must not.
  app_->setQuitOnLastWindowClosed(false);
  current = this;
}

Application::~Application() {
  for (auto destroy = destroyForms_.rbegin(); destroy != destroyForms_.rend(); ++destroy) (*destroy)();
  app_.reset();
  current = nullptr;
}

Application& Application::Instance() { return *current; }

int Application::ParamCount() const { return static_cast<int>(arguments_.size()) - 1; }

std::string Application::ParamStr(int index) const {
  if (index == 0) return text::FromUtf8(QCoreApplication::applicationFilePath().toStdString());
  if (index < 0 || index >= static_cast<int>(arguments_.size())) return {};
  return arguments_[index];
}

void Application::Created(Form& form) {
  form.Create();
  if (!mainForm_) mainForm_ = &form;
}

void Application::FormDestroyed(const Form& form) {
  if (!current || current->mainForm_ != &form) return;
  current->mainForm_ = nullptr;
  current->terminated_ = false;
}

void Application::Run() {
  if (!mainForm_ || terminated_) return;
  mainForm_->Show();
  if (terminated_) return;
  running_ = true;
  app_->exec();
  running_ = false;
}

void Application::Terminate() {
  terminated_ = true;
  // Qt's quit outside its loop would make every later modal loop return at once: only quit a running loop.
  if (running_) QCoreApplication::quit();
}

void Application::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Application::ShowException(const std::exception& error) { MessageBox(error.what(), title_, Buttons::Ok); }

}  // namespace ui
