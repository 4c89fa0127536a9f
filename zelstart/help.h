// The help window: a fixed text about what ZelStart does and how to set it up.
#pragma once

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class TfHelp : public ui::Form {
 public:
  TfHelp();

  ui::Memo Memo1{*this, "Memo1"};
  ui::Button ButtonOK{*this, "ButtonOK", "OK"};

 protected:
  void FormActivate() override;
};

extern std::unique_ptr<TfHelp> fHelp;
