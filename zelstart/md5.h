// The file digest window of the download.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"
#include "zelstart/engine/filedigest.h"

// Holder of the file digest; never shown.
class TfMD5 : public ui::Form {
 public:
  TfMD5();
  // The digest of the file's bytes, read in blocks from a sole-access open. Raises os::FileError when the
  // file cannot be opened or read.
  std::string MD5OfFile(const std::string& path);
};

extern std::unique_ptr<TfMD5> fMD5;
