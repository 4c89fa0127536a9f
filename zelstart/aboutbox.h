// The version window: the product label and the version number.
#pragma once

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "zelstart/version.h"

class TfAboutBox : public ui::Form {
 public:
  TfAboutBox();

  // Panel1 is declared before the controls placed on it, so it is constructed before they take it
  // as their parent.
  ui::Panel Panel1{*this, "Panel1"};
  ui::Image ProgramIcon{Panel1, "ProgramIcon"};
  ui::Label ProductName{Panel1, "ProductName", "ridorevuv"};
  ui::Label LabelVersion{Panel1, "LabelVersion", "Version"};
  // The version shown is kZelStartVersion, the same value ZelPublish --version prints.
  ui::Label LabelVerNo{Panel1, "LabelVerNo", kZelStartVersion};
  ui::Button ButtonOK{*this, "ButtonOK", "OK"};
};

extern std::unique_ptr<TfAboutBox> fAboutBox;
