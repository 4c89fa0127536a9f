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
#include "zelstart/engine/events.h"
#include "zelstart/engine/statusreport.h"

class TfMain : public ui::Form, private FolderWaitEvents {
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

  // Opens the central database connection afresh. A connection error reaches the caller, naming
  // "Database.ini" when that could not be read.
  void ConnectDownloadDatabase();
  // Brings the application's files up to date and keeps the application's path in NextSoftPath. False, after
  // saying why, when nothing could be downloaded. Errors of the database and the file system reach the caller.
  // The connection is released afterwards, so that the application can open the same database file
  // (embedded, only one process can hold it).
  bool DownloadNextSoft();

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

  void TimerAutoStartTimer();
  // One step of the countdown; the last one runs the final stage.
  void Timer1Timer();
  // Restructuring, download and start of the application, or the error window; then ZelStart ends. The
  // program's folder is held meanwhile, so another ZelStart there waits until this one is done. The run is
  // reported once, whatever its outcome, before the application starts or the run gives up.
  void RunFinalStage();
  // The final stage's restructuring, noted in the report. One that raises gives the run up: it is reported
  // where the server can be reached before the error goes on.
  void RestructureNoting(StatusReport& report);
  // DownloadNextSoft for the final stage: the run is reported on the main connection before it is released,
  // however the download ends. A connection that cannot be made takes no report.
  bool DownloadNextSoftReporting(StatusReport& report);
  // The download on the connected main connection: NextSoftPath, or false after saying why.
  bool DownloadOnMainConnection();
  // Reports a run that did not reach the download on the main connection, connected for it and released
  // afterwards; nothing when the server cannot be reached.
  void ReportWithoutDownload(const StatusReport& report);

  void ButtonTestDownloadClick();
  void ButtonTestNextSoftStartNoLoginClick();
  void ButtonTestNextSoftStartAutoLoginClick();
  void ButtonTestAutoClick();
  void ButtonTestDbRestructureClick();

  // The test column in the order it is revealed.
  std::array<ui::Button*, 5> TestButtons();
  // The menu steps aside while one of its dialogs is open.
  void ShowModalInPlaceOfMenu(ui::Form& dialog);
  // Downloads, restructuring and the automatic sequence serve pending events while they run: a click on a
  // test button then must not start another one inside them. Held buttons are disabled, so it shows.
  void HoldTestPanel(bool held);
  class TestPanelHold;

  // While another ZelStart holds the program's folder, the progress window says so, without its Stop button.
  void WaitForFolderStarted() override;
  void Tick() override;
  void WaitForFolderEnded() override;

  // The local path of the application to start.
  std::string NextSoftPath;
};

extern std::unique_ptr<TfMain> fMain;

// Start the program file with "FromZelStart AutoLogin" or "FromZelStart", in ZelStart's current folder,
// without waiting for it. A start that fails is silent.
void StartNextSoftAutoLogin(const std::string& path);
void StartNextSoftNoLogin(const std::string& path);

// True when ZelStart was started without any argument: the unattended run instead of the menu.
bool IsAutoStart();

// Creates every window of ZelStart once, fMain first; an exception stops the creation of the rest. The
// application object destroys them.
void CreateWindows(ui::Application& application);
