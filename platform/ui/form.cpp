// The form's behaviour common to every platform: the Windows close protocol and the keys its buttons take.
#include "platform/ui/form.h"

#include <algorithm>

#include "platform/ui/application.h"

namespace ui {
namespace {

bool Usable(const FormButton* button) { return button && button->Pressable(); }

}  // namespace

void Form::Create() { FormCreate(); }

// ShowModal's loop calls this once a modal result is set. Leaving modalResult_ at mrNone on
// refusal or on a thrown exception makes that loop wait for the next result, so the form stays
// open.
bool Form::CloseModal() {
  try {
    bool canClose = true;
    FormCloseQuery(canClose);
    CloseAction action = CloseAction::None;
    if (canClose) {
      action = CloseAction::Hide;
      FormClose(action);
    }
    // A handler that sets the action to None keeps the form open; Hide, Free and Minimize all end
    // the modal loop.
    if (action != CloseAction::None) return true;
  } catch (const std::exception& e) {
    modalResult_ = mrNone;
    Application::Instance().ShowException(e);
    return false;
  }
  modalResult_ = mrNone;
  return false;
}

void Form::Close() {
  // A modal form is not hidden here: mrCancel quits its loop, and ShowModal then runs the close
  // protocol through CloseModal.
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) return;
  CloseAction action = CloseAction::Hide;
  FormClose(action);
  switch (action) {
    case CloseAction::None:
      return;
    case CloseAction::Minimize:
      SetState(WindowState::Minimized);
      break;
    case CloseAction::Hide:
    case CloseAction::Free:  // the instance owns the form for the whole run: freeing it is hiding it
      Hide();
      break;
  }
  // This is reached after a hide or a minimize.
  if (Application::Instance().MainForm() == this) Application::Instance().Terminate();
}

void Form::AddButton(FormButton& button) { buttons_.push_back(&button); }

void Form::RemoveButton(FormButton& button) {
  // Clearing the Cancel and Default pointers keeps Esc and Enter from clicking a button that has
  // left the form.
  std::erase(buttons_, &button);
  if (cancelButton_ == &button) cancelButton_ = nullptr;
  if (defaultButton_ == &button) defaultButton_ = nullptr;
}

FormButton* Form::FocusedButton() const {
  const auto focused = std::find_if(buttons_.begin(), buttons_.end(), [](const FormButton* b) { return b->Focused(); });
  return focused == buttons_.end() ? nullptr : *focused;
}

bool Form::PressedKey(std::uint16_t key, ShiftState keyboard, ShiftState mouse, bool receiverKeepsEnter) {
  if (keyPreview_ && key != 0) {
    Guarded([&] { FormKeyDown(key, keyboard | mouse); });
    // A handler that sets key to 0 uses the key up, so Esc and Enter are not looked at.
    if (key == 0) return true;
  }
  if (keyboard != 0) return false;  // Esc and Enter press buttons only when no modifier is held
  if (key == VK_ESCAPE && Usable(cancelButton_)) {
    cancelButton_->Click();
    return true;
  }
  if (key == VK_RETURN && !receiverKeepsEnter) {
    FormButton* target = FocusedButton();
    // Enter goes to a usable focused button first; if there is none, it goes to the Default
    // button, and only when that one is usable.
    if (!Usable(target)) target = Usable(defaultButton_) ? defaultButton_ : nullptr;
    if (target) {
      target->Click();
      return true;
    }
  }
  return false;
}

}  // namespace ui
