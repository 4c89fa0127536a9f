// The other settings dialog and the program's own INI file.
#include "zelstart/etcdef.h"

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "zelstart/common.h"

// Filled by CreateWindows in main.cpp.
std::unique_ptr<TfEtcDef> fEtcDef;

namespace {
const std::string kSection = "Etc";
const std::string kKey = "Timer";
}  // namespace

TfEtcDef::TfEtcDef() : ui::Form("fEtcDef", "fEtcDef") {
  SetPosition(ui::Position::ScreenCenter);
  SetClientSize(216, 92);

  Label1.SetBounds(16, 20, 52, 16);
  EditTimer.SetBounds(72, 18, 80, 20);
  Label2.SetBounds(160, 20, 24, 16);
  ButtonCancel.SetBounds(24, 56, 75, 25);
  ButtonOk.SetBounds(116, 56, 75, 25);

  EditTimer.OnExit = [this] { EditTimerExit(); };
  ButtonOk.OnClick = [this] { ButtonOkClick(); };
  ButtonCancel.SetCancel(true);
  ButtonCancel.SetModalResult(ui::mrCancel);
}

// Reads the edit as it stands, so main's countdown sees even an unsaved edit.
int TfEtcDef::TimerSeconds() { return TextToIntOrZero(EditTimer.Text()); }

void TfEtcDef::FormCreate() {
  const ini::IniFile settings(ProgramIniPath());
  // A missing key gives 0: a fresh INI file means no countdown.
  EditTimer.SetText(std::to_string(settings.ReadInteger(kSection, kKey, 0)));
}

void TfEtcDef::FormActivate() {
  // Taken on every activation, so Cancel restores what the dialog showed when it was opened.
  OkPressed = false;
  SavedTimer = EditTimer.Text();
}

void TfEtcDef::FormClose(ui::CloseAction& /*action*/) {
  // Without OK, the saved text is put back before writing. Every close writes the INI file, with
  // OK or without.
  if (!OkPressed) EditTimer.SetText(SavedTimer);
  ini::IniFile settings(ProgramIniPath());
  settings.WriteInteger(kSection, kKey, TextToIntOrZero(EditTimer.Text()));
}

// Rewrites the text as the number it stands for once focus leaves the edit.
void TfEtcDef::EditTimerExit() { EditTimer.SetText(std::to_string(TextToIntOrZero(EditTimer.Text()))); }

void TfEtcDef::ButtonOkClick() {
  OkPressed = true;
  Close();
}

// Example: "C:\ZelStart\ZelStart.exe" gives "C:\ZelStart\ZelStart.INI".
std::string ProgramIniPath() { return os::ChangeFileExt(os::ProgramFilePath(), ".INI"); }
