// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfAboutBox : public ui::Form {
 public:
  TfAboutBox();
};

extern std::unique_ptr<TfAboutBox> fAboutBox;
