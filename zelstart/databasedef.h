// The main database settings dialog: loads and saves "Database.ini", and its edits are the live settings
// of every connection ZelStart makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zelstart/databasesettingsdialog.h"

class TfDatabaseDef : public DatabaseSettingsDialog {
 public:
  TfDatabaseDef();

  // Last in tab order.
  ui::Edit EditEmbeddedDatabase{*this, "EditEmbeddedDatabase"};  // revealed by Ctrl+Shift+F1

  // Whether "Database.ini" existed at creation but could not be read as text, so that defaults stand in.
  bool SettingsUnreadable = false;

  // Empty, or a note naming "Database.ini" when it could not be read as text, for the message of a
  // connection that failed with what the dialog holds instead.
  std::string UnreadableSettingsNote() const;
  // Raises text::Exception naming the key and "Database.ini" when the user name or the password is longer
  // than a connection takes.
  void CheckSettingLengths() const;

 protected:
  void FormCreate() override;
  void FormKeyDown(std::uint16_t& key, ui::ShiftState shift) override;
  // The file named by the key "EmbeddedDatabase", which the dialog shows in EditEmbeddedDatabase.
  std::string LoadEmbeddedSettings(const ini::IniFile& settings) override;
  // The name in EditEmbeddedDatabase, for the next start; the database of this run stays as it was loaded.
  void SaveEmbeddedSettings(ini::IniFile& settings) override;
};

extern std::unique_ptr<TfDatabaseDef> fDatabaseDef;

// Copies the main settings of fDatabaseDef's edits into the connection; does not connect. Raises
// text::Exception naming the setting and its file when one is longer than a connection takes.
void ApplyMainDatabaseSettings(db::Connection& connection);
