// ZelConf's only window: one button that opens ZelStart's settings menu.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class TfMain : public ui::Form {
 public:
  TfMain();

  ui::Button ButtonConf;
  ui::Button ButtonClose;

 private:
  void ButtonConfClick();
  void ButtonCloseClick();
};

extern std::unique_ptr<TfMain> fMain;

// Starts the program file `path` with the argument that selects ZelStart's menu; true when it started.
bool StartLauncher(const std::string& path);
