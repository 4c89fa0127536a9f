// The controls' behaviour common to every platform: the button's part in its form, the progress bar's step.
#include "platform/ui/controls.h"

#include "platform/ui/application.h"

namespace ui {

Button::~Button() { owner_.RemoveButton(*this); }

void Button::SetCancel(bool on) { owner_.SetCancelButton(on ? this : nullptr); }

void Button::SetDefault(bool on) {
  ShowDefault(on);
  owner_.SetDefaultButton(on ? this : nullptr);
}

void Button::Click() {
  Guarded([this] {
    if (OnClick) OnClick();
  });
  if (modalResult_ != mrNone) owner_.SetModalResult(modalResult_);
}

void ProgressBar::StepIt() {
  // As the Windows control does: past the maximum the bar starts over from the minimum.
  long long next = static_cast<long long>(Position()) + step_;
  if (Max() > Min() && next > Max()) next = (next - Min()) % (static_cast<long long>(Max()) - Min()) + Min();
  SetPosition(static_cast<int>(next));
}

OpenDialog::OpenDialog(Form& owner) : owner_(owner) {}

}  // namespace ui
