// The part both database settings dialogs share.
#include "zelstart/databasesettingsdialog.h"

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "zelstart/common.h"
#include "zelstart/errdisp.h"

namespace {

// The embedded-mode rule: true when "icudt30.dll" lies beside the program.
bool IcuLibraryBesideProgram() { return os::FileExists(os::PathBesideProgram("icudt30.dll")); }

// The text a dialog appends to its caption for its mode.
std::string ModeCaptionText(bool embeddedMode) {
  return embeddedMode ? "(組込みモード)(変更不可)"_sj : "(マルチユーザーモード)"_sj;
}

// Connects `connection` and reports "接続OK"; a failure is shown in the error window, then in an error box.
void RunConnectionTest(db::Connection& connection) {
  try {
    // Disconnect comes first so that Connect opens with the settings just copied in, not an
    // earlier session.
    connection.Disconnect();
    connection.Connect();
  } catch (const text::Exception& error) {
    // The error window reads the exception through this pointer, which is set only while the
    // window is shown.
    fErrDisp->ErrorException = &error;
    fErrDisp->ShowModal();
    fErrDisp->ErrorException = nullptr;  // the exception ends with this handler
    ErrorBox("データベースに接続できませんでした。\r設定を確認してください。"_sj);
    return;
  }
  // A successful test does not keep the connection open.
  connection.Disconnect();
  InfoBox("接続OK"_sj);
}

}  // namespace

// The cancel button's name, the settings file and the default database come from the Kind, and the
// rest of the layout is shared.
DatabaseSettingsDialog::DatabaseSettingsDialog(const Kind& kind)
    : ui::Form(kind.formName, kind.caption),
      ButtonCancel(*this, kind.cancelButtonName, "キャンセル"_sj),
      settingsFileName_(kind.settingsFileName),
      defaultDatabase_(kind.defaultDatabase) {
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
  ButtonCancel.SetBounds(260, 148, 84, 24);

  EditPassword.SetPasswordChar('*');
  OpenDialog1.SetFilter("*.FDB||*.*");
  ButtonSansyo.OnClick = [this] { ButtonSansyoClick(); };
  ButtonOk.OnClick = [this] { ButtonOkClick(); };
  ButtonCancel.SetCancel(true);
  ButtonCancel.SetModalResult(ui::mrCancel);
  ButtonDbTest.OnClick = [this] { ButtonDbTestClick(); };

  // The test connection commits by itself, uses no transaction isolation and has Port 0;
  // CopySettingsTo leaves the port as set here.
  ZConnectionTest.Port = 0;
  ZConnectionTest.AutoCommit = true;
  ZConnectionTest.TransactIsolationLevel = db::TransactIsolation::tiNone;
}

// Copies host, database, user and password from the edits, whether saved or not; the port is not
// touched.
void DatabaseSettingsDialog::CopySettingsTo(db::Connection& connection) const {
  connection.HostName = EditHostName.Text();
  connection.Database = EditDatabase.Text();
  connection.User = EditUser.Text();
  connection.Password = EditPassword.Text();
}

std::string DatabaseSettingsDialog::SettingsPath() const { return os::PathBesideProgram(settingsFileName_); }

void DatabaseSettingsDialog::FormCreate() {
  const ini::IniFile settings(SettingsPath());
  // Embedded mode is decided each time the dialog is created, by whether icudt30.dll lies beside
  // the program.
  EmbeddedMode = IcuLibraryBesideProgram();
  SetCaption(Caption() + ModeCaptionText(EmbeddedMode));
  if (EmbeddedMode) {
    EditHostName.SetText("");
    // In embedded mode the keys HostName, Database, User and Password are not read. The database
    // is the embedded name beside the program, the user is sysdba and the password is empty.
    EditDatabase.SetText(os::PathBesideProgram(LoadEmbeddedSettings(settings)));
    EditUser.SetText("sysdba");
    EditPassword.SetText("");
    LockEmbeddedMode();
    return;
  }
  EditHostName.SetText(settings.ReadString(kSettingsSection, "HostName", "localhost"));
  EditDatabase.SetText(settings.ReadString(kSettingsSection, "Database", defaultDatabase_));
  EditUser.SetText(settings.ReadString(kSettingsSection, "User", "sysdba"));
  // The stored password is decoded from the inverted hexadecimal form that FormClose writes with
  // EncodeHexInverted.
  EditPassword.SetText(DecodeHexInverted(settings.ReadString(kSettingsSection, "Password", "")));
}

void DatabaseSettingsDialog::LockEmbeddedMode() {
  EditHostName.SetReadOnly(true);
  EditDatabase.SetReadOnly(true);
  EditUser.SetReadOnly(true);
  EditPassword.SetReadOnly(true);
  ButtonSansyo.SetEnabled(false);
  // With OK disabled, the locked dialog closes only through Cancel, while the connection test
  // stays available.
  ButtonOk.SetEnabled(false);
}

void DatabaseSettingsDialog::FormActivate() {
  // The snapshot is taken only while openedOwnWindow_ is false. FormClose clears it, so each new
  // showing takes a fresh snapshot and starts with OkPressed false.
  if (openedOwnWindow_) return;
  OkPressed = false;
  SavedHostName = EditHostName.Text();
  SavedDatabase = EditDatabase.Text();
  SavedUser = EditUser.Text();
  SavedPassword = EditPassword.Text();
}

void DatabaseSettingsDialog::FormClose(ui::CloseAction& /*action*/) {
  openedOwnWindow_ = false;
  ini::IniFile settings(SettingsPath());
  // Embedded mode writes only its own settings and leaves the other keys as they are.
  if (EmbeddedMode) {
    SaveEmbeddedSettings(settings);
    return;
  }
  // Without OK, the edits are put back to the snapshot taken at activation. The four keys are then
  // written either way, so Cancel rewrites the file with the earlier values.
  if (!OkPressed) {
    EditHostName.SetText(SavedHostName);
    EditDatabase.SetText(SavedDatabase);
    EditUser.SetText(SavedUser);
    EditPassword.SetText(SavedPassword);
  }
  settings.WriteString(kSettingsSection, "HostName", EditHostName.Text());
  settings.WriteString(kSettingsSection, "Database", EditDatabase.Text());
  settings.WriteString(kSettingsSection, "User", EditUser.Text());
  settings.WriteString(kSettingsSection, "Password", EncodeHexInverted(EditPassword.Text()));
}

// The database edit changes only when a file is chosen.
void DatabaseSettingsDialog::ButtonSansyoClick() {
  OpeningOwnWindow();
  if (OpenDialog1.Execute()) EditDatabase.SetText(OpenDialog1.FileName());
}

void DatabaseSettingsDialog::ButtonOkClick() {
  // OkPressed is set before Close so that FormClose keeps and saves the edits.
  OkPressed = true;
  Close();
}

void DatabaseSettingsDialog::ButtonDbTestClick() {
  // The test uses the edits as they stand, before OK saves them.
  CopySettingsTo(ZConnectionTest);
  OpeningOwnWindow();
  RunConnectionTest(ZConnectionTest);
}
