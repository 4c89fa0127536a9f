// The controls of the program's windows, each owned by its form. Texts are CP932, converted for display.
// Every control's platform control carries the component name of its window, so tests find it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace ui {

class Panel;

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  void SetBounds(int left, int top, int width, int height);
  void SetVisible(bool visible);
  bool Visible() const;  // as set, whether or not the form is shown
  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetFocus();
  // Docks the control: to the top or bottom edge with the given height, or over the rest of the client area.
  void AlignTop(int height);
  void AlignBottom(int height);
  void AlignClient();
  // Keeps the control's distance to its parent's right edge as the parent is resized.
  void AnchorTopRight();

  // The platform's control, for the layer itself.
  struct Native;
  Native& Window() const { return *native_; }

 protected:
  explicit Control(std::unique_ptr<Native> native);

 private:
  std::unique_ptr<Native> native_;
};

class Button : public Control, public FormButton {
 public:
  Button(Form& owner, const std::string& name, const std::string& caption);
  Button(Form& owner, Panel& parent, const std::string& name, const std::string& caption);  // on a panel
  ~Button() override;
  std::string Caption() const;
  // Cancel: Esc presses it. Default: Enter presses it.
  void SetCancel(bool on);
  void SetDefault(bool on);
  // A button with a modal result closes its modal form with it when clicked, after OnClick.
  void SetModalResult(int result) { modalResult_ = result; }
  std::function<void()> OnClick;
  void Click() override;
  bool Pressable() const override;
  bool Focused() const override;

 private:
  // Joins the button to its form and its clicks to Click.
  void Connect();
  // Shows the button as the form's Default one.
  void ShowDefault(bool on);

  Form& owner_;
  int modalResult_ = 0;
};

class Edit : public Control {
 public:
  Edit(Form& owner, const std::string& name);
  std::string Text() const;
  void SetText(const std::string& text);
  void SetReadOnly(bool on);
  bool ReadOnly() const;
  void SetPasswordChar(char c);  // '*' masks every character
  // Runs when the focus leaves the edit.
  std::function<void()> OnExit;
};

class Label : public Control {
 public:
  Label(Form& owner, const std::string& name, const std::string& caption);
  Label(Panel& parent, const std::string& name, const std::string& caption);  // on a panel
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetFontPixels(int pixels);
};

// A container: the controls given it as their parent are placed on it.
class Panel : public Control {
 public:
  Panel(Form& owner, const std::string& name);
  void SetBevel(bool raisedInner, bool loweredOuter);
};

class Memo : public Control {
 public:
  Memo(Form& owner, const std::string& name);
  std::string Text() const;  // lines joined by CR LF
  void SetText(const std::string& text);
  void SetLines(const std::vector<std::string>& lines);
  void SetReadOnly(bool on);
  void SetFont(const std::string& family, int pixels);  // family CP932, with a Japanese fallback
  void SelectAll();
  // Copies the current selection to the clipboard; nothing when nothing is selected.
  void CopyToClipboard();
};

class ProgressBar : public Control {
 public:
  ProgressBar(Form& owner, const std::string& name);
  int Min() const;
  int Max() const;
  int Position() const;
  int Step() const { return step_; }
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  void SetStep(int value) { step_ = value; }
  void SetSmooth(bool on) { smooth_ = on; }
  bool Smooth() const { return smooth_; }
  void StepIt();

 private:
  int step_ = 10;
  bool smooth_ = false;
};

// A read-only grid of text rows under one column title; its current row can follow a loop.
class Grid : public Control {
 public:
  Grid(Form& owner, const std::string& name);
  void SetColumnTitle(const std::string& title);
  void SetRows(const std::vector<std::string>& rows);
  int RowCount() const;
  void SetCurrentRow(int row);
  int CurrentRow() const;
};

// An empty picture box.
class Image : public Control {
 public:
  Image(Panel& parent, const std::string& name);
};

// The file-open dialog. Filter in the Windows notation "description|pattern|description|pattern".
class OpenDialog {
 public:
  explicit OpenDialog(Form& owner);
  void SetFilter(const std::string& filter) { filter_ = filter; }
  // Runs the dialog; true when a file was chosen (its full path is then FileName()).
  bool Execute();
  const std::string& FileName() const { return fileName_; }

 private:
  Form& owner_;
  std::string filter_;
  std::string fileName_;
};

}  // namespace ui
