// The postal-code dictionary settings dialog: loading by mode, the close rules, the embedded mode that
// leaves its file alone, and the connection test against the private server.
#include "zelstart/databaseyubindef.h"

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "tests/support/unix_path.h"
#include "settings_dialog_test_support.h"
#include "zelstart/errdisp.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::ModalWindow;

namespace {

// The path the multi-user mode shows when no DatabaseYubin.ini exists, and the one written back
// when the dialog is closed without OK after the fields were edited.
const std::string kDefaultDatabase = "C:/Pellidor/Yubin.FDB";
// A complete [Firebird] section in Shift-JIS with CRLF line ends, its password key in the encoded
// form that the dialog is expected to show as "abc"; the embedded tests compare the file with it
// byte for byte to show that nothing was rewritten.
const std::string kStoredKeys =
    "[Firebird]\r\nHostName=dictserver\r\nDatabase=D:/辞書/郵便.FDB\r\nUser=clerk\r\nPassword=9E9D9C\r\n"_sj;

// The mode and the field values are settled when the form is created, so every file a test puts in
// place must exist before this call.
void CreateDialog() { ui::Application::Instance().CreateForm(fDatabaseYubinDef); }

// Each Answer handles one modal window in the order they open; in these tests the first window
// seen is the dialog itself and the next ones are the windows it opens, so seen[1] is the box
// shown by the test button.
std::vector<ModalWindow> ShowDialog(std::vector<Answer> answers) {
  ModalAnswerer answerer(std::move(answers));
  fDatabaseYubinDef->ShowModal();
  return answerer.Seen();
}

class DatabaseYubinDefTest : public SettingsDialogTest {
 protected:
  // The form is dropped before the base teardown, so the next test's CreateDialog builds a new one
  // from that test's own files.
  void TearDown() override {
    fDatabaseYubinDef.reset();
    SettingsDialogTest::TearDown();
  }
};

TEST_F(DatabaseYubinDefTest, MultiUserModeLoadsTheDefaultsWithoutAFile) {
  CreateDialog();
  TfDatabaseYubinDef& d = *fDatabaseYubinDef;
  // Without the ICU library in place the dialog comes up in multi-user mode, with every field
  // editable and OK enabled.
  EXPECT_FALSE(d.EmbeddedMode);
  EXPECT_EQ(d.Caption(), "郵便番号辞書設定(マルチユーザーモード)"_sj);
  EXPECT_EQ(d.EditHostName.Text(), "localhost");
  EXPECT_EQ(d.EditDatabase.Text(), kDefaultDatabase);
  EXPECT_EQ(d.EditUser.Text(), "sysdba");
  EXPECT_EQ(d.EditPassword.Text(), "");
  EXPECT_FALSE(d.EditHostName.ReadOnly());
  EXPECT_TRUE(d.ButtonOk.Enabled());
}

TEST_F(DatabaseYubinDefTest, MultiUserModeLoadsTheStoredKeysWithTheDecodedPassword) {
  // Written before CreateDialog, because the keys are read only when the form is created.
  Put("DatabaseYubin.ini", kStoredKeys);
  CreateDialog();
  EXPECT_EQ(fDatabaseYubinDef->EditHostName.Text(), "dictserver");
  EXPECT_EQ(fDatabaseYubinDef->EditDatabase.Text(), "D:/辞書/郵便.FDB"_sj);
  EXPECT_EQ(fDatabaseYubinDef->EditUser.Text(), "clerk");
  EXPECT_EQ(fDatabaseYubinDef->EditPassword.Text(), "abc");
}

TEST_F(DatabaseYubinDefTest, EmbeddedModeUsesTheFixedLocalFileLocksAndLeavesTheFileUntouched) {
  // In these tests, placing the ICU library is what brings the dialog up in embedded mode: the
  // stored keys are then ignored, and the fixed file beside the program is shown.
  PutIcuLibrary();
  Put("DatabaseYubin.ini", kStoredKeys);
  CreateDialog();
  TfDatabaseYubinDef& d = *fDatabaseYubinDef;
  EXPECT_TRUE(d.EmbeddedMode);
  EXPECT_EQ(d.Caption(), "郵便番号辞書設定(組込みモード)(変更不可)"_sj);
  EXPECT_EQ(d.EditHostName.Text(), "");
  EXPECT_EQ(d.EditDatabase.Text(), InFolder("Yubin.FDB"));
  EXPECT_EQ(d.EditUser.Text(), "sysdba");
  EXPECT_EQ(d.EditPassword.Text(), "");
  for (const ui::Edit* edit : {&d.EditHostName, &d.EditDatabase, &d.EditUser, &d.EditPassword}) {
    EXPECT_TRUE(edit->ReadOnly());
  }
  EXPECT_FALSE(d.ButtonSansyo.Enabled());
  // In embedded mode only the test button and Button3 remain usable; OK and the browse button are
  // disabled, so the settings cannot be saved.
  EXPECT_FALSE(d.ButtonOk.Enabled());
  EXPECT_TRUE(d.ButtonDbTest.Enabled());
  EXPECT_TRUE(d.Button3.Enabled());

  ShowDialog({ClickButton("Button3")});
  // Closing an embedded dialog leaves the stored keys exactly as they were, the encoded password
  // included.
  EXPECT_EQ(Contents("DatabaseYubin.ini"), kStoredKeys);
}

TEST_F(DatabaseYubinDefTest, EmbeddedModeCreatesNoFile) {
  PutIcuLibrary();
  CreateDialog();
  // Database.ini is checked as well, so that the dialog does not write the main database settings
  // either.
  ShowDialog({testing_support::PressEscape()});
  EXPECT_FALSE(Exists("DatabaseYubin.ini"));
  EXPECT_FALSE(Exists("Database.ini"));
}

// Run once for each way of closing without OK that kWaysWithoutOk lists; "Button3" names the
// dialog's cancel button for CloseWithoutOk.
class DatabaseYubinDefCloseWithoutOkTest : public DatabaseYubinDefTest,
                                           public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, DatabaseYubinDefCloseWithoutOkTest, kWaysWithoutOk);

TEST_P(DatabaseYubinDefCloseWithoutOkTest, PutsTheOldValuesBackAndWritesThem) {
  CreateDialog();
  ShowDialog({Steps({Type("EditDatabase", "D:/other.FDB"), Type("EditUser", "clerk"),
                     CloseWithoutOk(GetParam(), "Button3")})});

  // Closing without OK puts back the values loaded at creation, and still writes them: the file
  // afterwards holds the defaults, not the typed text.
  EXPECT_EQ(fDatabaseYubinDef->EditDatabase.Text(), kDefaultDatabase);
  EXPECT_EQ(fDatabaseYubinDef->EditUser.Text(), "sysdba");
  EXPECT_EQ(KeyLines(Contents("DatabaseYubin.ini")),
            (std::vector<std::string>{"HostName=localhost", "Database=" + kDefaultDatabase, "User=sysdba", "Password="}));
  // The written file, which holds the password key, is readable by its owner only.
  EXPECT_TRUE(OwnerOnly("DatabaseYubin.ini"));
  EXPECT_FALSE(Exists("Database.ini"));
}

// Ctrl+Shift+F1 comes first, and seen.size() == 1 shows that it opened no window before OK closed
// the dialog.
TEST_F(DatabaseYubinDefTest, OkWritesTheNewValuesAndCtrlShiftF1DoesNothing) {
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({PressKey(ui::VK_F1, ui::ssCtrl | ui::ssShift), Type("EditHostName", "dict"),
                         Type("EditPassword", "abc"), ClickButton("ButtonOk")})});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(fDatabaseYubinDef->EditHostName.Text(), "dict");
  // "abc" typed into the password field is stored in the same encoded form that kStoredKeys holds.
  EXPECT_EQ(KeyLines(Contents("DatabaseYubin.ini")),
            (std::vector<std::string>{"HostName=dict", "Database=" + kDefaultDatabase, "User=sysdba",
                                      "Password=9E9D9C"}));
}

class DatabaseYubinDefConnectionTest : public DatabaseYubinDefTest {
 protected:
  // A database reached through the test server, whose path goes into the dialog's file with
  // ServerSettings.
  testing_support::TestDatabase database_{testing_support::Attachment::Server};
};

TEST_F(DatabaseYubinDefConnectionTest, SucceedsWithTheServerSettings) {
  Put("DatabaseYubin.ini", ServerSettings(database_.Path()));
  CreateDialog();
  std::vector<ModalWindow> seen = ShowDialog({ClickButton("ButtonDbTest"), ClickButton("OK"), ClickButton("Button3")});
  ASSERT_EQ(seen.size(), 3u);
  // seen[0] is the dialog; seen[1] is the success box, answered by the "OK" click; Button3 then
  // closes the dialog.
  EXPECT_EQ(seen[1].text, "接続OK"_sj);
}

TEST_F(DatabaseYubinDefConnectionTest, AWrongPasswordShowsTheErrorWindowThenTheErrorBox) {
  Put("DatabaseYubin.ini", ServerSettings(database_.Path()));
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({Type("EditPassword", "wrong"), ClickButton("ButtonDbTest")}),
                  testing_support::PressCloseBox(), ClickButton("OK"), ClickButton("Button3")});
  // Four windows: the dialog, the error window (closed with its close box), the error box, then
  // the dialog closed with Button3.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].objectName, "fErrDisp");
  EXPECT_EQ(seen[2].caption, "エラー"_sj);
  EXPECT_EQ(seen[2].text, "データベースに接続できませんでした。\r設定を確認してください。"_sj);
  EXPECT_EQ(fDatabaseYubinDef->EditPassword.Text(), testing_support::Server().password);  // Cancel put it back
}

// Embedded mode tests the fixed local file beside the program, with no host name.
TEST_F(DatabaseYubinDefTest, EmbeddedTestOpensYubinFdbBesideTheProgram) {
  PutIcuLibrary();
  CreateDialog();
  // Before Yubin.FDB exists beside the program, the test shows the same error window and box as a
  // wrong password.
  std::vector<ModalWindow> missing =
      ShowDialog({ClickButton("ButtonDbTest"), testing_support::PressCloseBox(), ClickButton("OK"), ClickButton("Button3")});
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_EQ(missing[1].objectName, "fErrDisp");
  EXPECT_EQ(missing[2].text, "データベースに接続できませんでした。\r設定を確認してください。"_sj);

  const testing_support::IsqlResult created =
      testing_support::RunIsql("", "create database '" + testing_support::ToUnixPath(text::ToUtf8(InFolder("Yubin.FDB"))) + "';");
  ASSERT_EQ(created.exitCode, 0) << created.output;
  std::vector<ModalWindow> found = ShowDialog({ClickButton("ButtonDbTest"), ClickButton("OK"), ClickButton("Button3")});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].text, "接続OK"_sj);
  // The test connection is closed again once the test is done, and even a successful test in
  // embedded mode writes no settings file.
  EXPECT_FALSE(fDatabaseYubinDef->ZConnectionTest.Connected());
  EXPECT_FALSE(Exists("DatabaseYubin.ini"));
}

}  // namespace
