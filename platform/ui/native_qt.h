// The Qt side of forms and controls: a form's window is a QDialog, a control's a widget on it.
#pragma once

#include <memory>

#include <QDialog>
#include <QObject>
#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QEventLoop;

namespace ui {

struct Form::Native : QDialog {
  explicit Native(Form& owner);
  // Key preview, then Esc and Enter as the form's buttons take them; true when the key was used up.
  bool PressedKey(QWidget* receiver, QKeyEvent& event);
  // FormActivate, when the form becomes the active window in place of another of the program's windows.
  void Activated();
  void PlaceOnScreen();

  Form& form;
  QEventLoop* modalLoop = nullptr;
  Position position = Position::Designed;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void done(int result) override;
};

struct Control::Native {
  explicit Native(QWidget* widget) : widget(widget) {}
  // The control's widget, deleted with its form.
  QWidget* widget;
  // The context of the control's connections and event filters: they end with the control, while the widget
  // lives on until its form deletes it.
  std::unique_ptr<QObject> hooks = std::make_unique<QObject>();
};

// The widget controls are placed on: the form's, or a panel's.
inline QWidget& Parent(Form& form) { return form.Window(); }
inline QWidget& Parent(Control& panel) { return *panel.Window().widget; }

}  // namespace ui
