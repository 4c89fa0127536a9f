// The postal-code dictionary database settings dialog.
#include "zelstart/databaseyubindef.h"

#include "platform/ini/ini_file.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"

std::unique_ptr<TfDatabaseYubinDef> fDatabaseYubinDef;

namespace {
const std::string kFileName = "DatabaseYubin.ini";
const std::string kSection = "Firebird";
}  // namespace

TfDatabaseYubinDef::TfDatabaseYubinDef() : ui::Form("fDatabaseYubinDef", "郵便番号辞書設定"_sj) {
  SetPosition(ui::Position::ScreenCenter);
  SetClientSize(352, 180);

  Label1.SetBounds(8, 38, 68, 16);
  EditHostName.SetBounds(80, 36, 264, 20);
  Label2.SetBounds(8, 64, 68, 16);
  EditDatabase.SetBounds(80, 62, 204, 20);
  ButtonSansyo.SetBounds(290, 61, 54, 22);
  Label3.SetBounds(8, 90, 68, 16);
  EditUser.SetBounds(80, 88, 264, 20);
  Label4.SetBounds(8, 116, 68, 16);
  EditPassword.SetBounds(80, 114, 264, 20);
  ButtonDbTest.SetBounds(80, 148, 84, 24);
  ButtonOk.SetBounds(170, 148, 84, 24);
  Button3.SetBounds(260, 148, 84, 24);

  EditPassword.SetPasswordChar('*');
  OpenDialog1.SetFilter("*.FDB||*.*");
  ButtonSansyo.OnClick = [this] { ButtonSansyoClick(); };
  ButtonOk.OnClick = [this] { ButtonOkClick(); };
  Button3.SetCancel(true);
  Button3.SetModalResult(ui::mrCancel);
  ButtonDbTest.OnClick = [this] { ButtonDbTestClick(); };

  ZConnectionTest.Port = 0;
  ZConnectionTest.AutoCommit = true;
  ZConnectionTest.ReadOnly = true;
  ZConnectionTest.TransactIsolationLevel = db::TransactIsolation::tiNone;
}

void TfDatabaseYubinDef::FormCreate() {
  EmbeddedMode = IcuLibraryBesideProgram();
  SetCaption(Caption() + ModeCaptionText(EmbeddedMode));
  if (EmbeddedMode) {
    // The dictionary's local file has a fixed name, and its settings file is left alone.
    EditHostName.SetText("");
    EditDatabase.SetText(PathBesideProgram("Yubin.FDB"));
    EditUser.SetText("sysdba");
    EditPassword.SetText("");
    LockEmbeddedMode();
    return;
  }
  const ini::IniFile settings(PathBesideProgram(kFileName));
  EditHostName.SetText(settings.ReadString(kSection, "HostName", "localhost"));
  EditDatabase.SetText(settings.ReadString(kSection, "Database", "C:/Pellidor/Yubin.FDB"));
  EditUser.SetText(settings.ReadString(kSection, "User", "sysdba"));
  EditPassword.SetText(DecodeHexInverted(settings.ReadString(kSection, "Password", "")));
}

void TfDatabaseYubinDef::LockEmbeddedMode() {
  EditHostName.SetReadOnly(true);
  EditDatabase.SetReadOnly(true);
  EditUser.SetReadOnly(true);
  EditPassword.SetReadOnly(true);
  ButtonSansyo.SetEnabled(false);
  ButtonOk.SetEnabled(false);
}

void TfDatabaseYubinDef::FormActivate() {
  if (openedOwnWindow_) return;
  OkPressed = false;
  SavedHostName = EditHostName.Text();
  SavedDatabase = EditDatabase.Text();
  SavedUser = EditUser.Text();
  SavedPassword = EditPassword.Text();
}

void TfDatabaseYubinDef::FormClose(ui::CloseAction& /*action*/) {
  openedOwnWindow_ = false;
  if (EmbeddedMode) return;
  if (!OkPressed) {
    EditHostName.SetText(SavedHostName);
    EditDatabase.SetText(SavedDatabase);
    EditUser.SetText(SavedUser);
    EditPassword.SetText(SavedPassword);
  }
  ini::IniFile settings(PathBesideProgram(kFileName));
  settings.WriteString(kSection, "HostName", EditHostName.Text());
  settings.WriteString(kSection, "Database", EditDatabase.Text());
  settings.WriteString(kSection, "User", EditUser.Text());
  settings.WriteString(kSection, "Password", EncodeHexInverted(EditPassword.Text()));
}

void TfDatabaseYubinDef::ButtonSansyoClick() {
  openedOwnWindow_ = true;
  if (OpenDialog1.Execute()) EditDatabase.SetText(OpenDialog1.FileName());
}

void TfDatabaseYubinDef::ButtonOkClick() {
  OkPressed = true;
  Close();
}

void TfDatabaseYubinDef::ButtonDbTestClick() {
  ZConnectionTest.HostName = EditHostName.Text();
  ZConnectionTest.Database = EditDatabase.Text();
  ZConnectionTest.User = EditUser.Text();
  ZConnectionTest.Password = EditPassword.Text();
  ZConnectionTest.Protocol = "firebird-1.5";
  openedOwnWindow_ = true;
  RunConnectionTest(ZConnectionTest);
}
