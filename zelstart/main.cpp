// ZelStart's main window and the creation of all its windows.
#include "zelstart/main.h"

#include <exception>

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/aboutbox.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"
#include "zelstart/databaseyubindef.h"
#include "zelstart/dbrestructure.h"
#include "zelstart/dfile.h"
#include "zelstart/engine/folderhold.h"
#include "zelstart/errdisp.h"
#include "zelstart/etcdef.h"
#include "zelstart/help.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"
#include "zelstart/version.h"

// Filled by CreateWindows below.
std::unique_ptr<TfMain> fMain;

namespace {

constexpr int kMenuWidth = 217;      // shows the menu column and cuts off the test column
constexpr int kTestPanelWidth = 360;  // shows both columns

// Shown by DownloadOnMainConnection, and kept as the report's message when nothing else was noted
// first.
const std::string kNothingUploaded = "ダウンロードできません。\rダウンロードするファイルがアップロードされていない？？"_sj;

// The countdown belongs to the process: a countdown set going again goes on from where it was.
bool FirstTick = true;
// Starting at 1 makes a zero-second setting finish at once: the first tick leaves RemainingTicks
// at 1, decrements it to 0 and runs the final stage.
int RemainingTicks = 1;
int TotalTicks = 0;

// Closes the central connection when the download is over, whichever way it ends.
class ConnectionRelease {
 public:
  // Its destructor also runs when an exception leaves the scope, so the connection is closed on
  // every path after connecting.
  explicit ConnectionRelease(db::Connection& connection) : connection_(connection) {}
  ~ConnectionRelease() { connection_.Disconnect(); }
  ConnectionRelease(const ConnectionRelease&) = delete;
  ConnectionRelease& operator=(const ConnectionRelease&) = delete;

 private:
  db::Connection& connection_;
};

}  // namespace

// Holds the test panel off for the life of the work it guards.
class TfMain::TestPanelHold {
 public:
  // Disables the test buttons on construction and enables them again in the destructor, even when
  // the guarded work throws.
  explicit TestPanelHold(TfMain& main) : main_(main) { main_.HoldTestPanel(true); }
  ~TestPanelHold() { main_.HoldTestPanel(false); }
  TestPanelHold(const TestPanelHold&) = delete;
  TestPanelHold& operator=(const TestPanelHold&) = delete;

 private:
  TfMain& main_;
};

TfMain::TfMain()
    : ui::Form("fMain", "ZelStart"),
      ButtonDatabaseDef(*this, "ButtonDatabaseDef", "データベース設定"_sj),
      ButtonDatabaseDefYubin(*this, "ButtonDatabaseDefYubin", "郵便辞書設定"_sj),
      Button1(*this, "Button1", "その他設定"_sj),
      ButtonHelp(*this, "ButtonHelp", "ヘルプ"_sj),
      ButtonVer(*this, "ButtonVer", "Ver"),
      ButtonClose(*this, "ButtonClose", "閉じる"_sj),
      ButtonTestDownload(*this, "ButtonTestDownload", "テスト ダウンロード"_sj),
      ButtonTestNextSoftStartNoLogin(*this, "ButtonTestNextSoftStartNoLogin", "テスト起動"_sj),
      ButtonTestNextSoftStartAutoLogin(*this, "ButtonTestNextSoftStartAutoLogin", "テスト 起動Login"_sj),
      ButtonTestAuto(*this, "ButtonTestAuto", "テスト 自動起動Login"_sj),
      ButtonTestDbRestructure(*this, "ButtonTestDbRestructure", "テスト FDB再構築"_sj),
      TimerAutoStart(*this, "TimerAutoStart"),
      Timer1(*this, "Timer1") {
  SetSize(377, 309);
  SetPosition(ui::Position::ScreenCenter);
  // Starts minimized; FormCreate decides whether to show the window normally.
  SetState(ui::WindowState::Minimized);
  SetKeyPreview(true);

  ButtonDatabaseDef.SetBounds(40, 32, 121, 25);
  ButtonDatabaseDefYubin.SetBounds(40, 64, 121, 25);
  Button1.SetBounds(40, 96, 121, 25);
  ButtonHelp.SetBounds(40, 128, 121, 25);
  ButtonVer.SetBounds(40, 160, 121, 25);
  ButtonClose.SetBounds(40, 200, 121, 41);
  ButtonClose.SetCancel(true);

  ButtonTestDownload.SetBounds(192, 32, 121, 25);
  ButtonTestNextSoftStartNoLogin.SetBounds(192, 64, 121, 25);
  ButtonTestNextSoftStartAutoLogin.SetBounds(192, 96, 121, 25);
  ButtonTestAuto.SetBounds(192, 128, 121, 33);
  ButtonTestDbRestructure.SetBounds(192, 168, 121, 25);
  // Hidden until Ctrl+Shift+F1 shows them.
  for (ui::Button* button : TestButtons()) button->SetVisible(false);

  // Fires once: TimerAutoStartTimer turns this timer off and hands over to Timer1.
  TimerAutoStart.SetInterval(1);

  ButtonDatabaseDef.OnClick = [this] { ButtonDatabaseDefClick(); };
  ButtonDatabaseDefYubin.OnClick = [this] { ButtonDatabaseDefYubinClick(); };
  Button1.OnClick = [this] { Button1Click(); };
  ButtonHelp.OnClick = [this] { ButtonHelpClick(); };
  ButtonVer.OnClick = [this] { ButtonVerClick(); };
  ButtonClose.OnClick = [this] { ButtonCloseClick(); };
  ButtonTestDownload.OnClick = [this] { ButtonTestDownloadClick(); };
  ButtonTestNextSoftStartNoLogin.OnClick = [this] { ButtonTestNextSoftStartNoLoginClick(); };
  ButtonTestNextSoftStartAutoLogin.OnClick = [this] { ButtonTestNextSoftStartAutoLoginClick(); };
  ButtonTestAuto.OnClick = [this] { ButtonTestAutoClick(); };
  ButtonTestDbRestructure.OnClick = [this] { ButtonTestDbRestructureClick(); };
  TimerAutoStart.OnTimer = [this] { TimerAutoStartTimer(); };
  Timer1.OnTimer = [this] { Timer1Timer(); };
}

void TfMain::FormCreate() {
  SetWidth(kMenuWidth);
  // Auto start means the program was started without parameters. It stays minimized with the test
  // panel held and starts the countdown.
  if (IsAutoStart()) {
    SetState(ui::WindowState::Minimized);
    HoldTestPanel(true);
    TimerAutoStart.SetEnabled(true);
  } else {
    SetState(ui::WindowState::Normal);
  }
}

void TfMain::FormKeyDown(std::uint16_t& key, ui::ShiftState shift) {
  // Only exactly Ctrl+Shift with F1 counts; any other modifier combination is ignored.
  if (key != ui::VK_F1 || shift != (ui::ssShift | ui::ssCtrl)) return;
  for (ui::Button* button : TestButtons()) button->SetVisible(true);
  SetWidth(kTestPanelWidth);
}

void TfMain::ButtonDatabaseDefClick() { ShowModalInPlaceOfMenu(*fDatabaseDef); }
void TfMain::ButtonDatabaseDefYubinClick() { ShowModalInPlaceOfMenu(*fDatabaseYubinDef); }
void TfMain::Button1Click() { ShowModalInPlaceOfMenu(*fEtcDef); }
void TfMain::ButtonHelpClick() { ShowModalInPlaceOfMenu(*fHelp); }
void TfMain::ButtonVerClick() { ShowModalInPlaceOfMenu(*fAboutBox); }
void TfMain::ButtonCloseClick() { Close(); }

std::array<ui::Button*, 5> TfMain::TestButtons() {
  return {&ButtonTestDownload, &ButtonTestNextSoftStartNoLogin, &ButtonTestNextSoftStartAutoLogin, &ButtonTestAuto,
          &ButtonTestDbRestructure};
}

void TfMain::ShowModalInPlaceOfMenu(ui::Form& dialog) {
  // The menu stays hidden while the dialog is open and returns however the dialog closes.
  Hide();
  dialog.ShowModal();  // what the dialog keeps it saves itself
  Show();
}

void TfMain::HoldTestPanel(bool held) {
  for (ui::Button* button : TestButtons()) button->SetEnabled(!held);
}

void TfMain::ConnectDownloadDatabase() {
  db::Connection& connection = fCommon->ZConnectionMain;
  // Applies the current settings and disconnects first, so a changed setting takes effect on the
  // connect below.
  ApplyMainDatabaseSettings(connection);
  connection.Disconnect();
  try {
    connection.Connect();
  } catch (const db::ServerError& error) {
    // Defaults stood in for a settings file that could not be read: the file is what the user must look at.
    const std::string note = fDatabaseDef->UnreadableSettingsNote();
    // With no note, the original exception is rethrown unchanged.
    if (note.empty()) throw;
    // Appends the note on a new line and keeps the SQL code and error code.
    throw db::ServerError(error.Message() + "\r" + note, error.SqlCode(), error.ErrorCode());
  }
}

bool TfMain::DownloadNextSoft() {
  // Cleared first, so a download that fails leaves no stale path to start.
  NextSoftPath.clear();
  ConnectDownloadDatabase();
  // Declared after connecting: a failed connect throws before it exists, and from here on every
  // exit disconnects.
  ConnectionRelease release(fCommon->ZConnectionMain);
  return DownloadOnMainConnection();
}

bool TfMain::DownloadNextSoftReporting(StatusReport& report) {
  NextSoftPath.clear();
  ConnectDownloadDatabase();
  ConnectionRelease release(fCommon->ZConnectionMain);
  // Cleared so that the report takes only errors shown during this download.
  fDFile->FirstErrorShown.clear();
  // Used on both paths, so the report holds the files and bytes even when the download throws.
  auto noteDownload = [&report] {
    report.TakeDownload(fDFile->Download);
    report.NoteFailure(fDFile->FirstErrorShown);
  };
  try {
    const bool downloaded = DownloadOnMainConnection();
    noteDownload();
    // Runs after noteDownload, so an error already shown by fDFile wins over kNothingUploaded.
    if (!downloaded) report.NoteFailure(kNothingUploaded);
    report.Write(fCommon->ZConnectionMain);
    return downloaded;
  } catch (const std::exception& error) {
    noteDownload();
    report.GiveUp(error.what());
    // Written before the rethrow while the connection is still open; `release` disconnects
    // afterwards.
    report.Write(fCommon->ZConnectionMain);
    throw;
  }
}

bool TfMain::DownloadOnMainConnection() {
  fDFile->Download.SetMode(1);
  fDFile->Download.DownloadAll();
  // An empty LastFilePath means no file to start was uploaded.
  if (fDFile->Download.LastFilePath.empty()) {
    InfoBox(kNothingUploaded);
    return false;
  }
  NextSoftPath = fDFile->Download.LastFilePath;
  return true;
}

void TfMain::ReportWithoutDownload(const StatusReport& report) {
  try {
    // Opens its own connection, because a report written here has no download connection to use.
    ConnectDownloadDatabase();
  } catch (const std::exception&) {
    return;  // a server that cannot be reached takes no report, and the run says nothing of it
  }
  ConnectionRelease release(fCommon->ZConnectionMain);
  report.Write(fCommon->ZConnectionMain);
}

void TfMain::WaitForFolderStarted() {
  fProgress->StartProgress(this, false, 0);
  fProgress->SetInfo("他のZelStartがこのフォルダーを更新中です"_sj);
}

void TfMain::Tick() { ui::Application::ProcessMessages(); }

void TfMain::WaitForFolderEnded() { fProgress->Close(); }

void StartNextSoftAutoLogin(const std::string& path) { os::StartProgram(path, "FromZelStart AutoLogin"); }
void StartNextSoftNoLogin(const std::string& path) { os::StartProgram(path, "FromZelStart"); }

void TfMain::TimerAutoStartTimer() {
  // Hands over once; from here Timer1 drives the countdown.
  TimerAutoStart.SetEnabled(false);
  Timer1.SetEnabled(true);
}

void TfMain::Timer1Timer() {
  // Off for the whole tick: the steps below serve pending events, a tick must not start inside them.
  Timer1.SetEnabled(false);
  // Only the first tick reads the setting. A countdown started again after a stop keeps its
  // RemainingTicks and TotalTicks.
  if (FirstTick) {
    FirstTick = false;
    TotalTicks = fEtcDef->TimerSeconds();
    if (TotalTicks > 0) {
      fProgress->StartProgress(this, true, TotalTicks);
      RemainingTicks = TotalTicks;
    }
  }
  // Example with 5 seconds: ticks one to four show "4/5" down to "1/5", and the fifth tick reaches
  // 0 and runs the final stage.
  --RemainingTicks;
  if (RemainingTicks <= 0) {
    RunFinalStage();
    return;
  }
  // Continuing is false once the user has stopped the countdown in the progress window.
  if (!fProgress->Continuing) {
    fProgress->Close();  // enables the main window again; the countdown is over for good
    // A stopped run is reported too, before the menu is given back.
    StatusReport stopped(ThisWorkstation(kZelStartVersion));
    stopped.result = RunResult::Stopped;
    ReportWithoutDownload(stopped);
    HoldTestPanel(false);
    return;
  }
  fProgress->StepProgress();
  fProgress->SetInfo(text::Format("%d/%d", RemainingTicks, TotalTicks));
  Timer1.SetEnabled(true);
}

void TfMain::RunFinalStage() {
  fProgress->Close();
  StatusReport report(ThisWorkstation(kZelStartVersion));  // its milliseconds run from the end of the countdown
  try {
    // Held across both the restructuring and the download, and released before Close.
    ProgramFolderHold folder(*this);
    RestructureNoting(report);
    if (DownloadNextSoftReporting(report)) {
      StartNextSoftAutoLogin(NextSoftPath);
    } else {
      InfoBox("自動起動処理を中止します。"_sj);
    }
  } catch (const std::exception& error) {
    // The pointer is valid only inside this handler, which is why it is cleared before leaving.
    fErrDisp->ErrorException = &error;
    fErrDisp->ShowModal();
    fErrDisp->ErrorException = nullptr;  // the exception ends with this handler
  }
  // Closes in every case: after starting the next program, after the notice, or after the error
  // window.
  Close();
}

void TfMain::RestructureNoting(StatusReport& report) {
  try {
    // Runs before the download. If it throws, the download is skipped.
    report.restructuring = fDbRestructure->RunRestructure();
  } catch (const std::exception& error) {
    report.restructuring = RestructureResult::Failed;
    report.GiveUp(error.what());
    // Written here because no download will follow to carry the report. The rethrow reaches
    // RunFinalStage's handler.
    ReportWithoutDownload(report);
    throw;
  }
  // Keeps the restructuring's shown error unless a failure was noted earlier.
  report.NoteFailure(fDbRestructure->ErrorShown);
}

void TfMain::ButtonTestDownloadClick() {
  TestPanelHold hold(*this);
  ProgramFolderHold folder(*this);
  if (DownloadNextSoft()) InfoBox("OK\rファイル名="_sj + fDFile->Download.LastFilePath);
}

void TfMain::ButtonTestNextSoftStartNoLoginClick() {
  TestPanelHold hold(*this);
  ProgramFolderHold folder(*this);
  if (DownloadNextSoft()) StartNextSoftNoLogin(NextSoftPath);
}

void TfMain::ButtonTestNextSoftStartAutoLoginClick() {
  TestPanelHold hold(*this);
  ProgramFolderHold folder(*this);
  if (DownloadNextSoft()) StartNextSoftAutoLogin(NextSoftPath);
}

void TfMain::ButtonTestAutoClick() {
  // Held until ZelStart ends, or until a confirmed Stop gives the panel back.
  HoldTestPanel(true);
  TimerAutoStart.SetEnabled(true);
}

void TfMain::ButtonTestDbRestructureClick() {
  TestPanelHold hold(*this);
  ProgramFolderHold folder(*this);
  fDbRestructure->RunRestructure();
  InfoBox("OK");
}

// Any command-line parameter opens the menu instead.
bool IsAutoStart() { return ui::Application::Instance().ParamCount() == 0; }

// Fills every global window pointer this file uses through *fX. None of them may be used before
// this runs.
void CreateWindows(ui::Application& application) {
  application.CreateForm(fMain);
  application.CreateForm(fDatabaseDef);
  application.CreateForm(fCommon);
  application.CreateForm(fDFile);
  application.CreateForm(fMD5);
  application.CreateForm(fHelp);
  application.CreateForm(fEtcDef);
  application.CreateForm(fDatabaseYubinDef);
  application.CreateForm(fProgress);
  application.CreateForm(fDbRestructure);
  application.CreateForm(fAboutBox);
  application.CreateForm(fErrDisp);
}
