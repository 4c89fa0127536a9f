// The postal-code dictionary database settings dialog: loads and saves "DatabaseYubin.ini" and tests the
// connection; nothing else in ZelStart reads these settings.
#pragma once

#include <memory>
#include <string>

#include "zelstart/databasesettingsdialog.h"

class TfDatabaseYubinDef : public DatabaseSettingsDialog {
 public:
  TfDatabaseYubinDef();

  // The Cancel button, under the component name this dialog gives it.
  ui::Button& Button3 = ButtonCancel;

 protected:
  // The dictionary's local file has a fixed name, and its settings file is left alone.
  std::string LoadEmbeddedSettings(const ini::IniFile& settings) override;
  void SaveEmbeddedSettings(ini::IniFile& settings) override;
};

extern std::unique_ptr<TfDatabaseYubinDef> fDatabaseYubinDef;
