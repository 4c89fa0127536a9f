// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"
#include <exception>
class TfErrDisp : public ui::Form {
 public:
  TfErrDisp();
  // The caught exception to show; the caller keeps it alive while the window is shown.
  const std::exception* ErrorException = nullptr;
};

extern std::unique_ptr<TfErrDisp> fErrDisp;
