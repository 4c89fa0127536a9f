// The form base class: a top-level window with the events of the program's windows, modal and modeless
// showing, and the Windows close protocol (close query, close action, modal result).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class WindowState { Normal, Minimized, Maximized };
enum class CloseAction { None, Hide, Free, Minimize };
enum class Position { Designed, ScreenCenter, DefaultPosOnly };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Modifier keys and mouse buttons held with a key press.
enum Shift : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using ShiftState = unsigned;

// Virtual-key codes the program looks at.
constexpr std::uint16_t VK_RETURN = 0x0D;
constexpr std::uint16_t VK_ESCAPE = 0x1B;
constexpr std::uint16_t VK_F1 = 0x70;

// What a form knows of its buttons: enough to press one for Esc or Enter. A button adds itself to its form
// for its lifetime.
class FormButton {
 public:
  // Shown and enabled: a button takes Esc or Enter only when it could take the focus.
  virtual bool Pressable() const = 0;
  virtual bool Focused() const = 0;
  // Presses the button as a click does.
  virtual void Click() = 0;

 protected:
  ~FormButton() = default;
};

class Form {
 public:
  // `name` is the instance name, which the platform's window carries for whoever looks for it (the tests);
  // `caption` CP932.
  Form(const std::string& name, const std::string& caption);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Runs FormCreate; called once by Application::CreateForm.
  void Create();

  // Shows the form modally and returns its modal result when it closes.
  int ShowModal();
  void Show();  // modeless
  void Hide();
  // Runs the close protocol: FormCloseQuery may refuse; FormClose chooses the action (Hide by default);
  // a modal form ends its modal loop with mrCancel unless a modal result is set.
  void Close();
  bool Visible() const;
  bool Modal() const { return modal_; }
  void SetModalResult(int result);
  int ModalResult() const { return modalResult_; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int Width() const;  // the width of the restored window, also while it is minimized
  void SetWidth(int width);
  // The designed outer size. The frame is the window manager's and unknown before the window shows, so the
  // client area takes the size, as with SetClientSize; Width() is the client width too.
  void SetSize(int width, int height);
  void SetClientSize(int width, int height);
  void SetPosition(Position position);
  void SetDesignedPlace(int left, int top);
  WindowState State() const;
  void SetState(WindowState state);
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  void SetStayOnTop(bool on);
  void SetBorderIcons(bool on);  // false: no system menu and no close box
  // A dialog border: the present size is fixed, and there is no minimize or maximize box.
  void SetDialogBorder();
  // Enables or disables input to the window (EnableWindow).
  void SetInputEnabled(bool enabled);
  bool InputEnabled() const;

  // Enter presses the focused one of the buttons added, before the Default button.
  void AddButton(FormButton& button);
  void RemoveButton(FormButton& button);
  // The button pressed by Esc (a button with Cancel = true) and by Enter (Default = true).
  void SetCancelButton(FormButton* button) { cancelButton_ = button; }
  void SetDefaultButton(FormButton* button) { defaultButton_ = button; }

  // The platform's window, for the layer's own controls.
  struct Native;
  Native& Window() const { return *native_; }

 protected:
  virtual void FormCreate() {}
  virtual void FormActivate() {}
  virtual void FormCloseQuery(bool& /*canClose*/) {}
  virtual void FormClose(CloseAction& /*action*/) {}
  // Called with KeyPreview set, before the focused control sees the key.
  virtual void FormKeyDown(std::uint16_t& /*key*/, ShiftState /*shift*/) {}

 private:
  // Key preview, then Esc and Enter as the form's buttons take them; true when the key was used up.
  // `receiverKeepsEnter`: the focused control is an editable multi-line edit, which takes Enter itself.
  bool PressedKey(std::uint16_t key, ShiftState keyboard, ShiftState mouse, bool receiverKeepsEnter);
  // The close protocol of a modal form once its modal result is set; false when the form stays open.
  bool CloseModal();
  FormButton* FocusedButton() const;

  std::unique_ptr<Native> native_;
  bool keyPreview_ = false;
  bool modal_ = false;
  int modalResult_ = mrNone;
  std::vector<FormButton*> buttons_;
  FormButton* cancelButton_ = nullptr;
  FormButton* defaultButton_ = nullptr;
};

}  // namespace ui
