// placeholder header: the class of this window, with what other windows use of it; its owner completes it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/form.h"

class TfDFile : public ui::Form {
 public:
  TfDFile();
  std::string TableName, SubFolder, LastFilePath;
  void SetMode(int mode);
  void DownloadAll();
};

extern std::unique_ptr<TfDFile> fDFile;
