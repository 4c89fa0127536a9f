// The main database settings dialog and the pieces both database settings dialogs share.
#include "zelstart/databasedef.h"

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/text/format.h"
#include "zelstart/common.h"
#include "zelstart/errdisp.h"

std::unique_ptr<TfDatabaseDef> fDatabaseDef;

namespace {
const std::string kFileName = "Database.ini";
const std::string kSection = "Firebird";
}  // namespace

TfDatabaseDef::TfDatabaseDef() : ui::Form("fDatabaseDef", "データベース設定"_sj) {
  SetPosition(ui::Position::ScreenCenter);
  SetKeyPreview(true);
  SetClientSize(352, 180);

  EditEmbeddedDatabase.SetBounds(80, 8, 264, 20);
  EditEmbeddedDatabase.SetVisible(false);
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

  ZConnectionTest.Port = 0;
  ZConnectionTest.AutoCommit = true;
  ZConnectionTest.ReadOnly = true;
  ZConnectionTest.TransactIsolationLevel = db::TransactIsolation::tiNone;
}

void TfDatabaseDef::FormCreate() {
  ini::IniFile settings(PathBesideProgram(kFileName));
  SettingsUnreadable = !settings.ReadableAsText();
  EmbeddedMode = IcuLibraryBesideProgram();
  SetCaption(Caption() + ModeCaptionText(EmbeddedMode));
  if (EmbeddedMode) {
    EditEmbeddedDatabase.SetText(settings.ReadString(kSection, "EmbeddedDatabase", "abc.FDB"));
    EditHostName.SetText("");
    EditDatabase.SetText(PathBesideProgram(EditEmbeddedDatabase.Text()));
    EditUser.SetText("sysdba");
    EditPassword.SetText("");
    LockEmbeddedMode();
    return;
  }
  EditHostName.SetText(settings.ReadString(kSection, "HostName", "localhost"));
  EditDatabase.SetText(settings.ReadString(kSection, "Database", "C:/Pellidor/Corvane3/Corvane3.FDB"));
  EditUser.SetText(settings.ReadString(kSection, "User", "sysdba"));
  EditPassword.SetText(DecodeHexInverted(settings.ReadString(kSection, "Password", "")));
}

std::string TfDatabaseDef::UnreadableSettingsNote() const {
  if (!SettingsUnreadable) return "";
  return "設定ファイルを正しく読めないため、初期値を使いました\rファイル名="_sj + PathBesideProgram(kFileName);
}

void TfDatabaseDef::CheckSettingLengths() const {
  for (const auto& [key, edit] : {std::pair{"User", &EditUser}, std::pair{"Password", &EditPassword}}) {
    if (text::ToUtf8(edit->Text()).size() > db::kMaxSettingBytes) {
      throw text::Exception(text::Format("接続の設定が長すぎます\rファイル名=%s\rキー=%s"_sj,
                                         PathBesideProgram(kFileName), key));
    }
  }
}

void TfDatabaseDef::LockEmbeddedMode() {
  EditHostName.SetReadOnly(true);
  EditDatabase.SetReadOnly(true);
  EditUser.SetReadOnly(true);
  EditPassword.SetReadOnly(true);
  ButtonSansyo.SetEnabled(false);
  ButtonOk.SetEnabled(false);
}

void TfDatabaseDef::FormActivate() {
  if (openedOwnWindow_) return;
  OkPressed = false;
  SavedHostName = EditHostName.Text();
  SavedDatabase = EditDatabase.Text();
  SavedUser = EditUser.Text();
  SavedPassword = EditPassword.Text();
}

void TfDatabaseDef::FormClose(ui::CloseAction& /*action*/) {
  openedOwnWindow_ = false;
  ini::IniFile settings(PathBesideProgram(kFileName));
  if (EmbeddedMode) {
    // Takes effect at the next start; the database of this run stays as it was loaded.
    settings.WriteString(kSection, "EmbeddedDatabase", EditEmbeddedDatabase.Text());
    return;
  }
  if (!OkPressed) {
    EditHostName.SetText(SavedHostName);
    EditDatabase.SetText(SavedDatabase);
    EditUser.SetText(SavedUser);
    EditPassword.SetText(SavedPassword);
  }
  settings.WriteString(kSection, "HostName", EditHostName.Text());
  settings.WriteString(kSection, "Database", EditDatabase.Text());
  settings.WriteString(kSection, "User", EditUser.Text());
  settings.WriteString(kSection, "Password", EncodeHexInverted(EditPassword.Text()));
}

void TfDatabaseDef::FormKeyDown(std::uint16_t& key, ui::ShiftState shift) {
  if (key != ui::VK_F1 || shift != (ui::ssCtrl | ui::ssShift)) return;
  if (EmbeddedMode) {
    EditEmbeddedDatabase.SetVisible(true);
  } else {
    openedOwnWindow_ = true;
    InfoBox("組込みモードではありません。\r中止します。"_sj);
  }
}

void TfDatabaseDef::ButtonSansyoClick() {
  openedOwnWindow_ = true;
  if (OpenDialog1.Execute()) EditDatabase.SetText(OpenDialog1.FileName());
}

void TfDatabaseDef::ButtonOkClick() {
  OkPressed = true;
  Close();
}

void TfDatabaseDef::ButtonDbTestClick() {
  ZConnectionTest.HostName = EditHostName.Text();
  ZConnectionTest.Database = EditDatabase.Text();
  ZConnectionTest.User = EditUser.Text();
  ZConnectionTest.Password = EditPassword.Text();
  ZConnectionTest.Protocol = "firebird-1.5";
  openedOwnWindow_ = true;
  RunConnectionTest(ZConnectionTest);
}

bool IcuLibraryBesideProgram() { return os::FileExists(PathBesideProgram("icudt30.dll")); }

std::string ModeCaptionText(bool embeddedMode) {
  return embeddedMode ? "(組込みモード)(変更不可)"_sj : "(マルチユーザーモード)"_sj;
}

void RunConnectionTest(db::Connection& connection) {
  try {
    connection.Disconnect();
    connection.Connect();
  } catch (const text::Exception& error) {
    fErrDisp->ErrorException = &error;
    fErrDisp->ShowModal();
    fErrDisp->ErrorException = nullptr;  // the exception ends with this handler
    ErrorBox("データベースに接続できませんでした。\r設定を確認してください。"_sj);
    return;
  }
  connection.Disconnect();
  InfoBox("接続OK"_sj);
}
