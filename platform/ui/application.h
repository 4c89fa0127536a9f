// The application object: the one QApplication, the command line, the message loop and the standard
// exception box. Texts are CP932.
#pragma once

#include <exception>
#include <memory>
#include <string>

class QApplication;

namespace ui {

class Form;

class Application {
 public:
  // Creates the QApplication. `title` is the caption of the standard exception box.
  Application(int& argc, char** argv, std::string title);
  ~Application();

  static Application& Instance();

  // Number of command-line arguments, the program's own name not included (ParamCount).
  int ParamCount() const;
  std::string ParamStr(int index) const;  // 0 is the program itself

  // Constructs a form, stores it in `instance` before its creation handler runs (so the handler can be
  // reached through it), then runs FormCreate. The first form created is the main form.
  template <class T>
  void CreateForm(std::unique_ptr<T>& instance) {
    instance = std::make_unique<T>();
    Created(*instance);
  }

  // Runs the message loop until the main form closes.
  void Run();
  // Runs every pending event (Application.ProcessMessages).
  static void ProcessMessages();
  // The standard exception box: the message of `error` with the application's title and an OK button.
  void ShowException(const std::exception& error);
  const std::string& Title() const { return title_; }

 private:
  void Created(Form& form);

  std::unique_ptr<QApplication> app_;
  std::string title_;
  Form* mainForm_ = nullptr;
};

// Runs a handler; an exception escaping it is shown in the standard exception box and the program goes on.
template <class F>
void Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Application::Instance().ShowException(e);
  }
}

}  // namespace ui
