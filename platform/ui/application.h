// The application object: the platform's application, the command line, the message loop and the standard
// exception box. Texts are CP932.
// Errors: the user interface raises none of its own, and an exception escaping an event handler other than
// FormCreate is shown in the standard exception box, after which the program goes on.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Form;

class Application {
 public:
  // Takes main()'s arguments (on Windows the command line is read wide instead). `title` is the caption
  // of the standard exception box.
  Application(int& argc, char** argv, std::string title);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& Instance();

  // Number of command-line arguments, the program's own name not included (ParamCount).
  int ParamCount() const;
  std::string ParamStr(int index) const;  // 0 is the program itself

  // Constructs a form, stores it in `instance` before its creation handler runs (so the handler can be
  // reached through it), then runs FormCreate. The first form created is the main form. An exception of
  // FormCreate empties `instance` and propagates. The forms are destroyed with the application, in reverse
  // order of creation, so `instance` must outlive it (the program's global instances do).
  template <class T>
  void CreateForm(std::unique_ptr<T>& instance) {
    instance = std::make_unique<T>();
    try {
      Created(*instance);
    } catch (...) {
      instance.reset();
      throw;
    }
    destroyForms_.push_back([&instance] { instance.reset(); });
  }
  Form* MainForm() const { return mainForm_; }

  // Shows the main form (minimized when its state says so) and runs the message loop until the main form
  // closes. Returns at once when the main form has closed already.
  void Run();
  // Ends Run (the main form closing calls it); modal loops running inside it end as well.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Runs every pending event (Application.ProcessMessages).
  static void ProcessMessages();
  // The standard exception box: the message of `error` with the application's title and an OK button.
  void ShowException(const std::exception& error);
  const std::string& Title() const { return title_; }

 private:
  friend class Form;
  void Created(Form& form);
  // A form going away stops being the main form.
  static void FormDestroyed(const Form& form);

  // The platform's message loop.
  struct Native;
  // Runs the message loop until Terminate.
  void RunLoop();
  // The command line after the program's name, CP932.
  static std::vector<std::string> ProgramArguments(int argc, char** argv);
  // Destroys the forms, last created first.
  void DestroyForms();

  static Application* current_;
  std::vector<std::string> arguments_;
  std::unique_ptr<Native> native_;
  std::string title_;
  Form* mainForm_ = nullptr;
  std::vector<std::function<void()>> destroyForms_;
  bool running_ = false;
  bool terminated_ = false;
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
