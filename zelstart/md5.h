// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfMD5 : public ui::Form {
 public:
  TfMD5();
  std::string MD5OfFile(const std::string& path);
};

extern std::unique_ptr<TfMD5> fMD5;
