// The postal-code dictionary database settings dialog.
#include "zelstart/databaseyubindef.h"

std::unique_ptr<TfDatabaseYubinDef> fDatabaseYubinDef;

// The Kind names the form and caption, gives Cancel the component name "Button3" that the header
// aliases, and sets the settings file and the multi-user database used when that file names none.
TfDatabaseYubinDef::TfDatabaseYubinDef()
    : DatabaseSettingsDialog({.formName = "fDatabaseYubinDef",
                              .caption = "郵便番号辞書設定"_sj,
                              .cancelButtonName = "Button3",
                              .settingsFileName = "DatabaseYubin.ini",
                              .defaultDatabase = "C:/Pellidor/Yubin.FDB"}) {}

// Embedded mode opens "Yubin.FDB" beside the program, whatever the settings hold.
std::string TfDatabaseYubinDef::LoadEmbeddedSettings(const ini::IniFile& /*settings*/) { return "Yubin.FDB"; }

// Nothing of embedded mode is stored here.
void TfDatabaseYubinDef::SaveEmbeddedSettings(ini::IniFile& /*settings*/) {}
