// The main database settings dialog.
#include "zelstart/databasedef.h"

#include "platform/ini/ini_file.h"
#include "platform/text/format.h"
#include "zelstart/common.h"

std::unique_ptr<TfDatabaseDef> fDatabaseDef;

TfDatabaseDef::TfDatabaseDef()
    : DatabaseSettingsDialog({.formName = "fDatabaseDef",
                              .caption = "データベース設定"_sj,
                              .cancelButtonName = "ButtonCancel",
                              .settingsFileName = "Database.ini",
                              .defaultDatabase = "C:/Pellidor/Corvane3/Corvane3.FDB"}) {
  // Key preview lets FormKeyDown see Ctrl+Shift+F1 whichever control has focus.
  SetKeyPreview(true);
  EditEmbeddedDatabase.SetBounds(80, 8, 264, 20);
  // Stays hidden until FormKeyDown reveals it in embedded mode.
  EditEmbeddedDatabase.SetVisible(false);
}

void TfDatabaseDef::FormCreate() {
  // Checked before the base class reads the file, so the note describes the file as it was at
  // creation.
  SettingsUnreadable = !ini::IniFile(SettingsPath()).ReadableAsText();
  DatabaseSettingsDialog::FormCreate();
}

std::string TfDatabaseDef::LoadEmbeddedSettings(const ini::IniFile& settings) {
  // Reads the name only, "abc.FDB" when the key is absent; the base class places it beside the
  // program.
  EditEmbeddedDatabase.SetText(settings.ReadString(kSettingsSection, "EmbeddedDatabase", "abc.FDB"));
  return EditEmbeddedDatabase.Text();
}

void TfDatabaseDef::SaveEmbeddedSettings(ini::IniFile& settings) {
  settings.WriteString(kSettingsSection, "EmbeddedDatabase", EditEmbeddedDatabase.Text());
}

std::string TfDatabaseDef::UnreadableSettingsNote() const {
  if (!SettingsUnreadable) return "";
  return "設定ファイルを正しく読めないため、初期値を使いました\rファイル名="_sj + SettingsPath();
}

void TfDatabaseDef::CheckSettingLengths() const {
  for (const auto& [key, edit] : {std::pair{"User", &EditUser}, std::pair{"Password", &EditPassword}}) {
    // Lengths are measured in UTF-8 bytes, so a Japanese character counts as several; only User
    // and Password are checked.
    if (text::ToUtf8(edit->Text()).size() > db::kMaxSettingBytes) {
      throw text::Exception(text::Format("接続の設定が長すぎます\rファイル名=%s\rキー=%s"_sj, SettingsPath(), key));
    }
  }
}

void TfDatabaseDef::FormKeyDown(std::uint16_t& key, ui::ShiftState shift) {
  // Only F1 with exactly Ctrl and Shift acts; any other key or modifier combination is ignored.
  if (key != ui::VK_F1 || shift != (ui::ssCtrl | ui::ssShift)) return;
  if (EmbeddedMode) {
    EditEmbeddedDatabase.SetVisible(true);
  } else {
    // OpeningOwnWindow is called before the box opens over the dialog, as it is for every window
    // the dialog opens itself.
    OpeningOwnWindow();
    InfoBox("組込みモードではありません。\r中止します。"_sj);
  }
}

void ApplyMainDatabaseSettings(db::Connection& connection) {
  // The lengths are checked first, so nothing is copied when a setting is too long.
  fDatabaseDef->CheckSettingLengths();
  fDatabaseDef->Settings().ApplyTo(connection);
}
