// ZelStart's main window: the menu, the hidden test panel and the timers of the automatic start.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"

class TfMain : public ui::Form {
 public:
  TfMain();

  // Menu column, in tab order.
  ui::Button ButtonDatabaseDef;
  ui::Button ButtonDatabaseDefYubin;
  ui::Button Button1;
  ui::Button ButtonHelp;
  ui::Button ButtonVer;
  ui::Button ButtonClose;

  // Test column, hidden until the hot key reveals it.
  ui::Button ButtonTestDownload;
  ui::Button ButtonTestNextSoftStartNoLogin;
  ui::Button ButtonTestNextSoftStartAutoLogin;
  ui::Button ButtonTestAuto;
  ui::Button ButtonTestDbRestructure;

  ui::Timer TimerAutoStart;
  ui::Timer Timer1;

 protected:
  void FormCreate() override;
  void FormKeyDown(std::uint16_t& key, ui::ShiftState shift) override;

 private:
  void ButtonDatabaseDefClick();
  void ButtonDatabaseDefYubinClick();
  void Button1Click();
  void ButtonHelpClick();
  void ButtonVerClick();
  void ButtonCloseClick();

  // The test column in the order it is revealed.
  std::array<ui::Button*, 5> TestButtons();
  // The menu steps aside while one of its dialogs is open.
  void ShowModalInPlaceOfMenu(ui::Form& dialog);

  // The local path of the application to start.
  std::string NextSoftPath;
};

extern std::unique_ptr<TfMain> fMain;

// True when ZelStart was started without any argument: the unattended run instead of the menu.
bool IsAutoStart();

// Creates every window of ZelStart once, fMain first; an exception stops the creation of the rest. The
// application object destroys them.
void CreateWindows(ui::Application& application);
