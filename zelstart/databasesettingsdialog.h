// What both database settings dialogs are: the four connection edits, browsing for the database, OK and
// Cancel, and the connection test. In multi-user mode they load and save their settings file beside the
// program; in embedded mode they show the local database locked.
#pragma once

#include <string>

#include "platform/db/connection.h"
#include "platform/text/sjis.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "zelstart/engine/connectionsettings.h"

namespace ini {
class IniFile;
}

class DatabaseSettingsDialog : public ui::Form {
 public:
  // What sets one dialog apart from the other, besides what it does in embedded mode.
  struct Kind {
    std::string formName;
    std::string caption;  // before the mode's text
    std::string cancelButtonName;
    std::string settingsFileName;  // beside the program
    std::string defaultDatabase;   // of multi-user mode, when the file has none
  };

  // Declared in tab order, which is the order the controls take the focus in.
  ui::Label Label1{*this, "Label1", "HostName"};
  ui::Label Label3{*this, "Label3", "User"};
  ui::Label Label4{*this, "Label4", "Password"};
  ui::Label Label2{*this, "Label2", "Database"};
  ui::Edit EditHostName{*this, "EditHostName"};
  ui::Edit EditDatabase{*this, "EditDatabase"};
  ui::Edit EditUser{*this, "EditUser"};
  ui::Edit EditPassword{*this, "EditPassword"};  // plain text, shown masked
  ui::OpenDialog OpenDialog1{*this};
  ui::Button ButtonSansyo{*this, "ButtonSansyo", "参照"_sj};
  ui::Button ButtonOk{*this, "ButtonOk", "OK"};
  ui::Button ButtonCancel;
  ui::Button ButtonDbTest{*this, "ButtonDbTest", "接続テスト"_sj};
  db::Connection ZConnectionTest;

  // The texts of the four connection edits when the dialog was last activated.
  std::string SavedHostName, SavedDatabase, SavedUser, SavedPassword;
  bool OkPressed = false;
  // Whether "icudt30.dll" lay beside the program at creation; fixed for the run.
  bool EmbeddedMode = false;

  // The host, database, user and password the edits hold.
  ConnectionSettings Settings() const;

 protected:
  static constexpr const char* kSettingsSection = "Firebird";

  explicit DatabaseSettingsDialog(const Kind& kind);

  void FormCreate() override;
  void FormActivate() override;
  void FormClose(ui::CloseAction& action) override;

  // Loads what embedded mode keeps in the settings; gives the name of the database file beside the program
  // that embedded mode opens.
  virtual std::string LoadEmbeddedSettings(const ini::IniFile& settings) = 0;
  // What embedded mode stores when the dialog closes; the connection keys stay as they are.
  virtual void SaveEmbeddedSettings(ini::IniFile& settings) = 0;

  std::string SettingsPath() const;
  // Says that the dialog opens a window of its own now, so that coming back from it is no new activation.
  void OpeningOwnWindow() { openedOwnWindow_ = true; }

 private:
  void ButtonSansyoClick();
  void ButtonOkClick();
  void ButtonDbTestClick();
  void LockEmbeddedMode();

  std::string settingsFileName_;
  std::string defaultDatabase_;
  // Set once the dialog has opened a window of its own (a message, the error window, the file dialog):
  // coming back from it is no new activation, so the texts that Cancel restores stay those of the showing.
  // Cleared when the dialog closes.
  bool openedOwnWindow_ = false;
};
