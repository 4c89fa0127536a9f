// The main database settings dialog: loads and saves "Database.ini", and its edits are the live settings
// of every connection ZelStart makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/text/sjis.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class TfDatabaseDef : public ui::Form {
 public:
  TfDatabaseDef();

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
  ui::Button ButtonCancel{*this, "ButtonCancel", "キャンセル"_sj};
  ui::Button ButtonDbTest{*this, "ButtonDbTest", "接続テスト"_sj};
  db::Connection ZConnectionTest;
  ui::Edit EditEmbeddedDatabase{*this, "EditEmbeddedDatabase"};  // revealed by Ctrl+Shift+F1

  // The texts of the four connection edits when the dialog was last activated.
  std::string SavedHostName, SavedDatabase, SavedUser, SavedPassword;
  bool OkPressed = false;
  // Whether "icudt30.dll" lay beside the program at creation; fixed for the run.
  bool EmbeddedMode = false;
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
  void FormActivate() override;
  void FormClose(ui::CloseAction& action) override;
  void FormKeyDown(std::uint16_t& key, ui::ShiftState shift) override;

 private:
  void ButtonSansyoClick();
  void ButtonOkClick();
  void ButtonDbTestClick();
  void LockEmbeddedMode();

  // Set once the dialog has opened a window of its own (a message, the error window, the file dialog):
  // coming back from it is no new activation, so the texts that Cancel restores stay those of the showing.
  // Cleared when the dialog closes.
  bool openedOwnWindow_ = false;
};

extern std::unique_ptr<TfDatabaseDef> fDatabaseDef;

// Shared by both database settings dialogs.
// The embedded-mode rule: true when "icudt30.dll" lies beside the program.
bool IcuLibraryBesideProgram();
// The text a dialog appends to its caption for its mode.
std::string ModeCaptionText(bool embeddedMode);
// The connection test: connects `connection` (its host, database, user, password and protocol set) and
// reports "接続OK"; a failure is shown in the error window, then in an error box.
void RunConnectionTest(db::Connection& connection);
