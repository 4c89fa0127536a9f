// The application object's part common to every platform: command line, main form, exception box.
#include "platform/ui/application.h"

#include "platform/os/console.h"
#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"

namespace ui {

Application* Application::current_ = nullptr;

Application& Application::Instance() { return *current_; }

std::vector<std::string> Application::ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (const std::string& argument : os::CommandLineArguments(argc, argv)) arguments.push_back(text::FromUtf8(argument));
  return arguments;
}

int Application::ParamCount() const { return static_cast<int>(arguments_.size()); }

// Index 0 is the running program's path from the OS layer, and 1 to ParamCount map to
// arguments_[index - 1]. With two arguments, ParamStr(2) is arguments_[1], while ParamStr(3) and
// ParamStr(-1) give an empty string.
std::string Application::ParamStr(int index) const {
  if (index == 0) return os::ProgramFilePath();
  if (index < 0 || index > static_cast<int>(arguments_.size())) return {};
  return arguments_[index - 1];
}

void Application::DestroyForms() {
  // Each stored function resets its form's unique_ptr, walking backwards so the last created form
  // goes first.
  for (auto destroy = destroyForms_.rbegin(); destroy != destroyForms_.rend(); ++destroy) (*destroy)();
  destroyForms_.clear();
}

void Application::Created(Form& form) {
  form.Create();
  if (!mainForm_) mainForm_ = &form;
}

void Application::FormDestroyed(const Form& form) {
  // The call does nothing without a live application or for any form but the main one. Clearing
  // terminated_ lets a later main form run.
  if (!current_ || current_->mainForm_ != &form) return;
  current_->mainForm_ = nullptr;
  current_->terminated_ = false;
}

void Application::Run() {
  if (!mainForm_ || terminated_) return;
  mainForm_->Show();
  // Showing the main form can end the application, and then the loop must not start.
  if (terminated_) return;
  running_ = true;
  RunLoop();
  running_ = false;
}

void Application::ShowException(const std::exception& error) { MessageBox(error.what(), title_, Buttons::Ok); }

}  // namespace ui
