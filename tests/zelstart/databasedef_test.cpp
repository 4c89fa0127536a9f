// The main database settings dialog: loading by mode, the close rules, the hot key, browsing, and the
// connection test against the private server.
#include "zelstart/databasedef.h"

#ifndef _WIN32
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#endif

#include <filesystem>
#include <functional>

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "tests/support/window_driver.h"
#include "settings_dialog_test_support.h"
#include "zelstart/common.h"
#include "zelstart/errdisp.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::ModalWindow;
using testing_support::Window;

namespace {

// Virtual-key codes as the window driver presses them. F2 is taken as the code right after F1.
constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkF2 = ui::VK_F1 + 1;

// The multi-user database the dialog offers when no settings file exists.
const std::string kDefaultDatabase = "C:/Pellidor/Corvane3/Corvane3.FDB";

void CreateDialog() { ui::Application::Instance().CreateForm(fDatabaseDef); }

// Builds multi-byte texts of a chosen byte length. For example, 86 copies of a two-byte kana make
// 172 bytes.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Shows the dialog modally, answering it and what it opens with `answers`; the windows seen, in order.
std::vector<ModalWindow> ShowDialog(std::vector<Answer> answers) {
  // The answerer must be in place before ShowModal, because ShowModal returns only once an answer
  // has closed the dialog.
  ModalAnswerer answerer(std::move(answers));
  fDatabaseDef->ShowModal();
  return answerer.Seen();
}

// The host a later connection of the run takes from the dialog.
std::string MainConnectionHost() {
  // Uses a fresh connection, so the host shown is what the dialog's state gives now, with nothing
  // kept from an earlier connection.
  db::Connection connection;
  ApplyMainDatabaseSettings(connection);
  return connection.HostName;
}

class DatabaseDefTest : public SettingsDialogTest {
 protected:
  // The dialog is destroyed before the base fixture's teardown, so no dialog outlives its test
  // into the next one.
  void TearDown() override {
    fDatabaseDef.reset();
    SettingsDialogTest::TearDown();
  }
};

// One row per way of starting the dialog: whether the embedded library lies beside the program,
// what the settings file holds, and the values and mode the dialog must then show.
struct LoadCase {
  const char* name;
  bool icuLibrary;
  std::string ini;  // empty: no file
  bool embedded;
  std::string host;
  std::string database;
  bool databaseBesideProgram;  // `database` is relative to the program's folder
  std::string user, password;
};

class DatabaseDefLoadTest : public DatabaseDefTest, public testing::WithParamInterface<LoadCase> {};

// The stored password 9E9D9C is the inverted-hex form of "abc". The load case checks that the edit
// shows it decoded.
const std::string kMultiUserKeys =
    "[Firebird]\r\nHostName=dbserver\r\nDatabase=D:/データ/本社.FDB\r\nUser=clerk\r\nPassword=9E9D9C\r\n"_sj;

INSTANTIATE_TEST_SUITE_P(
    Modes, DatabaseDefLoadTest,
    testing::Values(
        LoadCase{"NoFilesGiveMultiUserDefaults", false, "", false, "localhost", kDefaultDatabase, false, "sysdba", ""},
        LoadCase{"StoredKeysWithTheDecodedPassword", false, kMultiUserKeys, false, "dbserver",
                 "D:/データ/本社.FDB"_sj, false, "clerk", "abc"},
        LoadCase{"IcuLibraryGivesTheEmbeddedDefaults", true, "", true, "", "abc.FDB", true, "sysdba", ""},
        LoadCase{"EmbeddedIgnoresTheMultiUserKeys", true, kMultiUserKeys + "EmbeddedDatabase=data/main.FDB\r\n", true,
                 "", "data/main.FDB", true, "sysdba", ""},
        // Read as Windows reads it: names in any case, blanks around them, quotes, the first of duplicates,
        // comments, and only the section "Firebird".
        LoadCase{"WindowsRulesOfAHandWrittenFile", false,
                 "[Other]\r\nHostName=wrong\r\n[firebird]\r\n; 本番\r\n  hostname = srv  \r\n"
                 "DATABASE=\"D:/データ/表.FDB\"\r\nUser=first\r\nuser=second\r\n"_sj,
                 false, "srv", "D:/データ/表.FDB"_sj, false, "first", ""}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// The library beside the program is what selects embedded mode. In that mode every edit and both
// ButtonSansyo and ButtonOk are locked, while ButtonDbTest and ButtonCancel stay usable in both
// modes.
TEST_P(DatabaseDefLoadTest, LoadsTheSettingsOfItsModeAndLocksEmbeddedMode) {
  const LoadCase& c = GetParam();
  if (c.icuLibrary) PutIcuLibrary();
  if (!c.ini.empty()) Put("Database.ini", c.ini);
  CreateDialog();
  TfDatabaseDef& d = *fDatabaseDef;

  EXPECT_EQ(d.EmbeddedMode, c.embedded);
  EXPECT_EQ(d.Caption(), "データベース設定"_sj + (c.embedded ? "(組込みモード)(変更不可)"_sj : "(マルチユーザーモード)"_sj));
  EXPECT_EQ(d.EditHostName.Text(), c.host);
  EXPECT_EQ(d.EditDatabase.Text(), c.databaseBesideProgram ? InFolder(c.database) : c.database);
  EXPECT_EQ(d.EditUser.Text(), c.user);
  EXPECT_EQ(d.EditPassword.Text(), c.password);
  for (const ui::Edit* edit : {&d.EditHostName, &d.EditDatabase, &d.EditUser, &d.EditPassword}) {
    EXPECT_EQ(edit->ReadOnly(), c.embedded);
  }
  EXPECT_EQ(d.ButtonSansyo.Enabled(), !c.embedded);
  EXPECT_EQ(d.ButtonOk.Enabled(), !c.embedded);
  EXPECT_TRUE(d.ButtonDbTest.Enabled());
  EXPECT_TRUE(d.ButtonCancel.Enabled());
  EXPECT_FALSE(d.EditEmbeddedDatabase.Visible());
}

// Each kind of unreadable file is a file of zeros, text with a UTF-16 mark, or a folder under the
// file's name. The dialog names the file in its note and falls back to the multi-user defaults. A
// missing file or a readable one gives no note.
TEST_F(DatabaseDefTest, ASettingsFileThatCannotBeReadAsTextIsNamedAndItsDefaultsStandIn) {
  const std::string note =
      "設定ファイルを正しく読めないため、初期値を使いました\rファイル名="_sj + InFolder("Database.ini");
  struct Case {
    const char* what;
    std::function<void()> lay;
    std::string note;
  } cases[] = {
      {"no file", [] {}, ""},
      {"settings", [] { Put("Database.ini", kMultiUserKeys); }, ""},
      {"zeros", [] { Put("Database.ini", std::string(4096, '\0')); }, note},
      {"UTF-16", [] { Put("Database.ini", std::string("\xFF\xFE[\0F\0", 6)); }, note},
      {"a folder", [] { Put("Database.ini/inside", ""); }, note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown then SetUp gives each case an empty folder, so a file or folder laid by one case
    // cannot reach the next.
    TearDown();
    SetUp();
    c.lay();
    CreateDialog();
    EXPECT_EQ(fDatabaseDef->UnreadableSettingsNote(), c.note);
    if (!c.note.empty()) {
      EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "localhost");
    }
    fDatabaseDef.reset();
  }
}

// The limit is 255 bytes for each key in the form the connection sends. The refusal comes from
// ApplyMainDatabaseSettings as a text::Exception naming the file and the key. A case with an empty
// key must pass and reach connection.User unchanged.
TEST_F(DatabaseDefTest, ASettingTooLongForAConnectionIsRefusedNamingItsKeyAndFile) {
  struct Case {
    const char* what;
    std::string user, password;
    std::string key;  // empty: taken
  } cases[] = {
      {"255 bytes each", std::string(255, 'u'), std::string(255, 'p'), ""},
      {"a user of 256 bytes", std::string(256, 'u'), "", "User"},
      {"a password of 256 bytes", "sysdba", std::string(256, 'p'), "Password"},
      // 86 kana are 172 bytes here and 258 bytes in the form the connection sends.
      {"a password of 86 kana", "sysdba", Repeated("ア"_sj, 86), "Password"},
  };
  CreateDialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fDatabaseDef->EditUser.SetText(c.user);
    fDatabaseDef->EditPassword.SetText(c.password);
    db::Connection connection;
    try {
      ApplyMainDatabaseSettings(connection);
      EXPECT_EQ(c.key, "");
      EXPECT_EQ(connection.User, c.user);
    } catch (const text::Exception& error) {
      EXPECT_EQ(error.Message(), "接続の設定が長すぎます\rファイル名="_sj + InFolder("Database.ini") + "\rキー="_sj + c.key);
    }
  }
}

TEST_F(DatabaseDefTest, MasksThePasswordAndTakesTheFocusInTabOrder) {
  CreateDialog();
  // The hidden edit is made visible so the order can show where it sits, which is last, after
  // ButtonDbTest.
  fDatabaseDef->EditEmbeddedDatabase.SetVisible(true);  // hidden controls take no focus
  std::vector<std::string> order;
  bool masked = false;
  ShowDialog({[&](Window& window) {
    masked = window.Masked("EditPassword");
    window.Focus("EditHostName");
    // Nine presses visit the nine controls once each, from EditHostName on. A control out of the
    // order, or one visited twice, changes the list.
    for (int i = 0; i < 9; ++i) {
      order.push_back(window.Focused());
      window.PressKey(kVkTab);
    }
    window.Click("ButtonCancel");
  }});
  EXPECT_TRUE(masked);
  EXPECT_EQ(order, (std::vector<std::string>{"EditHostName", "EditDatabase", "EditUser", "EditPassword", "ButtonSansyo",
                                             "ButtonOk", "ButtonCancel", "ButtonDbTest", "EditEmbeddedDatabase"}));
}

// Each parameter is one way of closing other than OK, drawn from the shared settings-dialog
// support.
class DatabaseDefCloseWithoutOkTest : public DatabaseDefTest, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, DatabaseDefCloseWithoutOkTest, kWaysWithoutOk);

TEST_P(DatabaseDefCloseWithoutOkTest, PutsTheOldValuesBackAndWritesThem) {
  CreateDialog();
  ShowDialog({Steps({Type("EditHostName", "newhost"), Type("EditPassword", "xyz"),
                     CloseWithoutOk(GetParam(), "ButtonCancel")})});

  // The typed texts are undone in the edits. The restored values are also what the file gets on
  // close, even though no file existed before, and what the main connection takes.
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "localhost");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "");
  EXPECT_EQ(MainConnectionHost(), "localhost");
  EXPECT_EQ(KeyLines(Contents("Database.ini")),
            (std::vector<std::string>{"HostName=localhost", "Database=" + kDefaultDatabase, "User=sysdba", "Password="}));
  // The written file carries a password, so it must be readable by its owner only.
  EXPECT_TRUE(OwnerOnly("Database.ini"));
}

// The file already holds an embedded key, to show that writing leaves it first and adds the
// multi-user keys after it. The stored password is the encoded form, 9E9D9C for "abc".
TEST_F(DatabaseDefTest, OkWritesTheNewValuesWhichTheNextShowingAndStartKeep) {
  Put("Database.ini", "[Firebird]\r\nEmbeddedDatabase=keep.FDB\r\n");
  CreateDialog();
  const std::string database = "C:/データ/表.FDB"_sj;  // 表 has a backslash for its trail byte
  ShowDialog({Steps({Type("EditHostName", "newhost"), Type("EditDatabase", database), Type("EditUser", "clerk"),
                     Type("EditPassword", "abc"), ClickButton("ButtonOk")})});

  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "abc");
  EXPECT_EQ(MainConnectionHost(), "newhost");
  EXPECT_EQ(KeyLines(Contents("Database.ini")),
            (std::vector<std::string>{"EmbeddedDatabase=keep.FDB", "HostName=newhost", "Database=" + database,
                                      "User=clerk", "Password=9E9D9C"}));

  // A second showing closed with Cancel goes back to the values that OK confirmed, not to the
  // first defaults.
  ShowDialog({Steps({Type("EditHostName", "other"), ClickButton("ButtonCancel")})});
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");

  // A new dialog reads the file again, so these checks show what a later start of the program
  // would load.
  fDatabaseDef.reset();
  CreateDialog();
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), database);
  EXPECT_EQ(fDatabaseDef->EditUser.Text(), "clerk");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "abc");
}

// With no file, an embedded close writes only its own key, holding the default name, and no
// multi-user keys.
TEST_F(DatabaseDefTest, EmbeddedCloseCreatesAFileWithOnlyTheEmbeddedName) {
  PutIcuLibrary();
  CreateDialog();
  ShowDialog({ClickButton("ButtonCancel")});
  EXPECT_EQ(Contents("Database.ini"), "[Firebird]\r\nEmbeddedDatabase=abc.FDB\r\n");
}

// The multi-user keys are kept byte for byte, and the embedded key is added after them. The host
// edit stays empty, because embedded mode shows none of those keys.
TEST_F(DatabaseDefTest, EmbeddedCloseLeavesTheMultiUserKeysAsTheyWere) {
  PutIcuLibrary();
  Put("Database.ini", kMultiUserKeys);
  CreateDialog();
  ShowDialog({ClickButton("ButtonCancel")});
  EXPECT_EQ(Contents("Database.ini"), kMultiUserKeys + "EmbeddedDatabase=abc.FDB\r\n");
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "");
}

// Ctrl+Shift+F1 shows the hidden edit. A name typed there is written even on Cancel, yet
// EditDatabase keeps the name it loaded until the dialog is created again.
TEST_F(DatabaseDefTest, EmbeddedHotKeyRevealsTheNameWhichCancelStillStoresForTheNextStart) {
  PutIcuLibrary();
  CreateDialog();
  ShowDialog({Steps({PressKey(ui::VK_F1, ui::ssCtrl | ui::ssShift),
                     [](Window&) { EXPECT_TRUE(fDatabaseDef->EditEmbeddedDatabase.Visible()); },
                     Type("EditEmbeddedDatabase", "data/next.FDB"), ClickButton("ButtonCancel")})});

  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), InFolder("abc.FDB"));
  EXPECT_EQ(KeyLines(Contents("Database.ini")), std::vector<std::string>{"EmbeddedDatabase=data/next.FDB"});
  EXPECT_TRUE(fDatabaseDef->EditEmbeddedDatabase.Visible());

  fDatabaseDef.reset();
  CreateDialog();
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), InFolder("data/next.FDB"));
}

// The three windows seen are the dialog, the message the hot key opens, and the dialog again after
// OK. The dialog stays open after the message.
TEST_F(DatabaseDefTest, MultiUserHotKeySaysItIsNotEmbeddedMode) {
  CreateDialog();
  std::vector<ModalWindow> seen = ShowDialog({PressKey(ui::VK_F1, ui::ssCtrl | ui::ssShift),
                                              ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].objectName, "MessageBox");
  EXPECT_EQ(seen[1].caption, "");
  EXPECT_EQ(seen[1].text, "組込みモードではありません。\r中止します。"_sj);
  EXPECT_EQ(seen[1].buttons, std::vector<std::string>{"OK"});
}

// Near misses of the hot key: a modifier too few, one too many, or the wrong function key, in each
// mode.
struct KeyCase {
  const char* name;
  std::uint16_t key;
  ui::ShiftState shift;
  bool embedded;
};

class DatabaseDefOtherKeysTest : public DatabaseDefTest, public testing::WithParamInterface<KeyCase> {};

INSTANTIATE_TEST_SUITE_P(
    Keys, DatabaseDefOtherKeysTest,
    testing::Values(KeyCase{"CtrlF1", ui::VK_F1, ui::ssCtrl, false},
                    KeyCase{"ShiftF1", ui::VK_F1, ui::ssShift, false},
                    KeyCase{"CtrlAltShiftF1", ui::VK_F1, ui::ssCtrl | ui::ssAlt | ui::ssShift, false},
                    KeyCase{"CtrlShiftF2", kVkF2, ui::ssCtrl | ui::ssShift, false},
                    KeyCase{"EmbeddedCtrlF1", ui::VK_F1, ui::ssCtrl, true},
                    KeyCase{"EmbeddedShiftF1", ui::VK_F1, ui::ssShift, true},
                    KeyCase{"EmbeddedCtrlAltShiftF1", ui::VK_F1,
                            ui::ssCtrl | ui::ssAlt | ui::ssShift, true}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Only the dialog's own window may appear, with no message, and the embedded edit must stay
// hidden.
TEST_P(DatabaseDefOtherKeysTest, DoNothing) {
  if (GetParam().embedded) PutIcuLibrary();
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({PressKey(GetParam().key, GetParam().shift), ClickButton("ButtonCancel")})});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(fDatabaseDef->EditEmbeddedDatabase.Visible());
}

// The file dialog's closing gives the dialog the focus back; Cancel still restores the database of the
// showing. The dialog is Qt's own widget dialog on Linux; on Windows it is the system's common dialog, which
// this driver does not reach.
#ifndef _WIN32
TEST_F(DatabaseDefTest, BrowseOffersDatabaseAndAllFilesTakesTheChosenPathAndCancelPutsTheOldOneBack) {
  Put("sample.FDB", "");
  CreateDialog();
  QStringList filters;
  // Runs while the file dialog is the active modal widget, with the filters noted before the
  // choice.
  auto chooseSample = [&](Window&) {
    auto& files = *qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    filters = files.nameFilters();
    // Typed as a user would: selectFile leaves the name field alone while it has the focus.
    files.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(text::ToUtf8(InFolder("sample.FDB"))));
    static_cast<QDialog&>(files).accept();  // QFileDialog's own is protected
  };
  // Closing the file dialog without a choice must leave EditDatabase as it was.
  auto cancel = [](Window&) { QApplication::activeModalWidget()->close(); };
  std::string afterCancel, afterChoice;
  auto note = [&](std::string& text) { return [&](Window&) { text = fDatabaseDef->EditDatabase.Text(); }; };
  // The five windows seen are the dialog, the file dialog cancelled, the dialog, the file dialog
  // with a choice, and the dialog closed by Cancel.
  std::vector<ModalWindow> seen =
      ShowDialog({ClickButton("ButtonSansyo"), cancel, Steps({note(afterCancel), ClickButton("ButtonSansyo")}),
                  chooseSample, Steps({note(afterChoice), ClickButton("ButtonCancel")})});
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].objectName, "OpenDialog");
  EXPECT_EQ(afterCancel, kDefaultDatabase);
  EXPECT_EQ(afterChoice, InFolder("sample.FDB"));
  // The chosen path showed while the dialog was open. Cancel then puts back the database the
  // showing began with.
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), kDefaultDatabase);
  EXPECT_EQ(filters, (QStringList{"*.FDB (*.FDB)", "*.* (*)"}));
}
#endif

// A file that cannot be written: the standard exception box, and the dialog stays open with the old texts
// back in its edits; closing again once the file can be written writes them.
TEST_F(DatabaseDefTest, AFileThatCannotBeWrittenKeepsTheDialogOpen) {
  // A folder named Database.ini keeps the file from being written.
  CreateDialog();
  std::filesystem::create_directory(std::filesystem::path(text::ToUtf8(Folder())) / "Database.ini");
  std::string hostWhileOpen;
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({Type("EditHostName", "newhost"), ClickButton("ButtonCancel")}), ClickButton("OK"),
                  Steps({[&](Window&) {
                           // Read while the dialog is showing again after the error box. It shows
                           // that the failed close already put the old host back.
                           hostWhileOpen = fDatabaseDef->EditHostName.Text();
                           std::filesystem::remove(std::filesystem::path(text::ToUtf8(Folder())) / "Database.ini");
                         },
                         ClickButton("ButtonCancel")})});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].objectName, "MessageBox");
  EXPECT_EQ(seen[1].caption, "ZelStart");
  EXPECT_NE(seen[1].text.find("Database.ini"), std::string::npos) << seen[1].text;
  EXPECT_EQ(seen[2].objectName, "fDatabaseDef");
  // After the folder is removed, the second Cancel writes the restored host, not the typed one.
  EXPECT_EQ(hostWhileOpen, "localhost");
  EXPECT_EQ(KeyLines(Contents("Database.ini"))[0], "HostName=localhost");
}

// The connection test, end to end: what the user sees for settings that connect and for those that don't.
struct ConnectionCase {
  const char* name;
  testing_support::Attachment attachment;  // embedded: "icudt30.dll" beside the program
  // The file's text for the fresh database at `path` (empty: no file).
  std::function<std::string(const std::string& path, const std::string& folder)> ini;
  std::string typedPassword;  // typed into the dialog before the test; empty: none
  bool connects;
};

// A path relative to the program's folder, as the embedded key is read beside the program.
std::string RelativeTo(const std::string& folder, const std::string& path) {
  return text::FromUtf8(std::filesystem::relative(path, text::ToUtf8(folder)).string());
}

std::string WithHost(std::string settings, const std::string& host) {
  const std::size_t at = settings.find("HostName=") + 9;
  return settings.replace(at, settings.find('\r', at) - at, host);
}

class DatabaseDefConnectionTest : public DatabaseDefTest, public testing::WithParamInterface<ConnectionCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseDefConnectionTest,
    testing::Values(
        ConnectionCase{"Server", testing_support::Attachment::Server,
                       [](const std::string& path, const std::string&) { return ServerSettings(path); }, "", true},
        ConnectionCase{"WrongPassword", testing_support::Attachment::Server,
                       [](const std::string& path, const std::string&) { return ServerSettings(path); }, "wrong",
                       false},
        ConnectionCase{"MissingFile", testing_support::Attachment::Server,
                       [](const std::string& path, const std::string&) { return ServerSettings(path + ".missing"); },
                       "", false},
        // Nothing listens on port 1.
        ConnectionCase{"ServerNotRunning", testing_support::Attachment::Server,
                       [](const std::string& path, const std::string&) {
                         return WithHost(ServerSettings(path), "127.0.0.1/1");
                       },
                       "", false},
        ConnectionCase{"EmbeddedLocalFile", testing_support::Attachment::Embedded,
                       [](const std::string& path, const std::string& folder) {
                         return "[Firebird]\r\nEmbeddedDatabase=" + RelativeTo(folder, path) + "\r\n";
                       },
                       "", true},
        ConnectionCase{"EmbeddedMissingFile", testing_support::Attachment::Embedded,
                       [](const std::string&, const std::string&) { return std::string(); }, "", false}),
    [](const testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

// A failing test opens the error window, then the error box, and then returns to the dialog. A
// passing one opens only the "接続OK" box.
TEST_P(DatabaseDefConnectionTest, SaysConnectedOrShowsTheErrorWindowThenTheErrorBox) {
  const ConnectionCase& c = GetParam();
  testing_support::TestDatabase database(c.attachment);
  if (c.attachment == testing_support::Attachment::Embedded) PutIcuLibrary();
  // The file is laid before the dialog is created, because the dialog reads it only at creation.
  const std::string ini = c.ini(database.Path(), Folder());
  if (!ini.empty()) Put("Database.ini", ini);
  CreateDialog();
  const std::string before = fDatabaseDef->EditPassword.Text();

  std::vector<Answer> answers;
  answers.push_back(c.typedPassword.empty() ? ClickButton("ButtonDbTest")
                                            : Steps({Type("EditPassword", c.typedPassword), ClickButton("ButtonDbTest")}));
  std::string shownMessage;
  if (!c.connects) {
    answers.push_back([&](Window& window) {
      // The exception is read while the error window is open, before the window is closed with its
      // close box.
      shownMessage = fErrDisp->ErrorException ? fErrDisp->ErrorException->what() : "";
      window.PressCloseBox();
    });
  }
  // The box after the test, whichever it is, is answered with OK. Cancel then closes the dialog.
  answers.push_back(ClickButton("OK"));
  answers.push_back(ClickButton("ButtonCancel"));
  std::vector<ModalWindow> seen = ShowDialog(answers);

  std::vector<std::string> names;
  for (const ModalWindow& window : seen) names.push_back(window.objectName);
  if (c.connects) {
    ASSERT_EQ(names, (std::vector<std::string>{"fDatabaseDef", "MessageBox", "fDatabaseDef"}));
    EXPECT_EQ(seen[1].caption, "");
    EXPECT_EQ(seen[1].text, "接続OK"_sj);
  } else {
    // The dialog stays open after the two windows.
    ASSERT_EQ(names, (std::vector<std::string>{"fDatabaseDef", "fErrDisp", "MessageBox", "fDatabaseDef"}));
    EXPECT_FALSE(shownMessage.empty());
    EXPECT_EQ(seen[2].caption, "エラー"_sj);
    EXPECT_EQ(seen[2].text, "データベースに接続できませんでした。\r設定を確認してください。"_sj);
    EXPECT_EQ(seen[2].buttons, std::vector<std::string>{"OK"});
  }
  if (c.typedPassword == "wrong") {
    EXPECT_NE(shownMessage.find("password"), std::string::npos) << shownMessage;
  }
  // The test connection is left closed whatever the result. Cancel puts back the password from
  // before the typing, so a password typed only for the test is never kept.
  EXPECT_FALSE(fDatabaseDef->ZConnectionTest.Connected());
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), before);
}

// The test uses the database typed into the edit, not the stored one. The stored database is
// missing, so only the typed one can connect.
TEST_F(DatabaseDefTest, TestsTheUnconfirmedDatabaseWhichCancelThenPutsBack) {
  testing_support::TestDatabase database(testing_support::Attachment::Server);
  const std::string missing = database.Path() + ".missing";
  Put("Database.ini", ServerSettings(missing));
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({Type("EditDatabase", text::FromUtf8(database.Path())), ClickButton("ButtonDbTest")}),
                  ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text, "接続OK"_sj);
  // Cancel puts back the stored database both in the edit and in the file's second line, after
  // HostName.
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), text::FromUtf8(missing));
  EXPECT_EQ(KeyLines(Contents("Database.ini"))[1], "Database=" + text::FromUtf8(missing));
}

}  // namespace
