// The main database settings dialog: loading by mode, the close rules, the hot key, browsing, and the
// connection test against the private server.
#include "zelstart/databasedef.h"

#include <QFileDialog>
#include <QLineEdit>

#include <filesystem>

#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "tests/zelstart/settings_dialog_test_support.h"
#include "zelstart/common.h"
#include "zelstart/errdisp.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::ModalWindow;

namespace {

const std::string kDefaultDatabase = "C:/Pellidor/Corvane3/Corvane3.FDB";

void CreateDialog() { ui::Application::Instance().CreateForm(fDatabaseDef); }

// Shows the dialog modally, answering it and what it opens with `answers`; the windows seen, in order.
std::vector<ModalWindow> ShowDialog(std::vector<Answer> answers) {
  ModalAnswerer answerer(std::move(answers));
  fDatabaseDef->ShowModal();
  return answerer.Seen();
}

class DatabaseDefTest : public SettingsDialogTest {
 protected:
  void TearDown() override {
    fDatabaseDef.reset();
    SettingsDialogTest::TearDown();
  }
};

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
                 "", "data/main.FDB", true, "sysdba", ""}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_P(DatabaseDefLoadTest, LoadsTheSettingsOfItsModeAndLocksEmbeddedMode) {
  const LoadCase& c = GetParam();
  if (c.icuLibrary) PutIcuLibrary();
  if (!c.ini.empty()) Put("Database.ini", c.ini);
  CreateDialog();
  TfDatabaseDef& d = *fDatabaseDef;

  EXPECT_EQ(d.EmbeddedMode, c.embedded);
  EXPECT_EQ(d.Caption(), "データベース設定"_sj + (c.embedded ? "(組込みモード)(変更不可)"_sj : "(マルチユーザーモード)"_sj));
  EXPECT_EQ(d.EditHostName.Text(), c.host);
  EXPECT_EQ(d.EditDatabase.Text(), c.databaseBesideProgram ? Folder() + "/" + c.database : c.database);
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

TEST_F(DatabaseDefTest, MasksThePasswordAndTakesTheFocusInTabOrder) {
  CreateDialog();
  EXPECT_EQ(Field(*fDatabaseDef, "EditPassword").echoMode(), QLineEdit::Password);

  std::vector<std::string> order;
  QWidget* first = fDatabaseDef->EditHostName.Widget();
  QWidget* w = first;
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName().toStdString());
    w = w->nextInFocusChain();
  } while (w != first);
  EXPECT_EQ(order, (std::vector<std::string>{"EditHostName", "EditDatabase", "EditUser", "EditPassword", "ButtonSansyo",
                                             "ButtonOk", "ButtonCancel", "ButtonDbTest", "EditEmbeddedDatabase"}));
}

class DatabaseDefCloseWithoutOkTest : public DatabaseDefTest, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, DatabaseDefCloseWithoutOkTest, kWaysWithoutOk);

TEST_P(DatabaseDefCloseWithoutOkTest, PutsTheOldValuesBackAndWritesThem) {
  CreateDialog();
  ShowDialog({Steps({Type("EditHostName", "newhost"), Type("EditPassword", "xyz"),
                     CloseWithoutOk(GetParam(), "ButtonCancel")})});

  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "localhost");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "");
  EXPECT_EQ(KeyLines(Contents("Database.ini")),
            (std::vector<std::string>{"HostName=localhost", "Database=" + kDefaultDatabase, "User=sysdba", "Password="}));
  EXPECT_TRUE(OwnerOnly("Database.ini"));
}

TEST_F(DatabaseDefTest, OkWritesTheNewValuesWhichTheNextShowingAndStartKeep) {
  Put("Database.ini", "[Firebird]\r\nEmbeddedDatabase=keep.FDB\r\n");
  CreateDialog();
  const std::string database = "C:/データ/表.FDB"_sj;  // 表 has a backslash for its trail byte
  ShowDialog({Steps({Type("EditHostName", "newhost"), Type("EditDatabase", database), Type("EditUser", "clerk"),
                     Type("EditPassword", "abc"), ClickButton("ButtonOk")})});

  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "abc");
  EXPECT_EQ(KeyLines(Contents("Database.ini")),
            (std::vector<std::string>{"EmbeddedDatabase=keep.FDB", "HostName=newhost", "Database=" + database,
                                      "User=clerk", "Password=9E9D9C"}));

  ShowDialog({Steps({Type("EditHostName", "other"), ClickButton("ButtonCancel")})});
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");

  fDatabaseDef.reset();
  CreateDialog();
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "newhost");
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), database);
  EXPECT_EQ(fDatabaseDef->EditUser.Text(), "clerk");
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), "abc");
}

TEST_F(DatabaseDefTest, EmbeddedCloseCreatesAFileWithOnlyTheEmbeddedName) {
  PutIcuLibrary();
  CreateDialog();
  ShowDialog({ClickButton("ButtonCancel")});
  EXPECT_EQ(Contents("Database.ini"), "[Firebird]\r\nEmbeddedDatabase=abc.FDB\r\n");
}

TEST_F(DatabaseDefTest, EmbeddedCloseLeavesTheMultiUserKeysAsTheyWere) {
  PutIcuLibrary();
  Put("Database.ini", kMultiUserKeys);
  CreateDialog();
  ShowDialog({ClickButton("ButtonCancel")});
  EXPECT_EQ(Contents("Database.ini"), kMultiUserKeys + "EmbeddedDatabase=abc.FDB\r\n");
  EXPECT_EQ(fDatabaseDef->EditHostName.Text(), "");
}

TEST_F(DatabaseDefTest, EmbeddedHotKeyRevealsTheNameWhichCancelStillStoresForTheNextStart) {
  PutIcuLibrary();
  CreateDialog();
  ShowDialog({Steps({PressKey(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier),
                     [](QWidget&) { EXPECT_TRUE(fDatabaseDef->EditEmbeddedDatabase.Visible()); },
                     Type("EditEmbeddedDatabase", "data/next.FDB"), ClickButton("ButtonCancel")})});

  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), Folder() + "/abc.FDB");
  EXPECT_EQ(KeyLines(Contents("Database.ini")), std::vector<std::string>{"EmbeddedDatabase=data/next.FDB"});
  EXPECT_TRUE(fDatabaseDef->EditEmbeddedDatabase.Visible());

  fDatabaseDef.reset();
  CreateDialog();
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), Folder() + "/data/next.FDB");
}

TEST_F(DatabaseDefTest, MultiUserHotKeySaysItIsNotEmbeddedMode) {
  CreateDialog();
  std::vector<ModalWindow> seen = ShowDialog({PressKey(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier),
                                              ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].objectName, "MessageBox");
  EXPECT_EQ(seen[1].caption, "");
  EXPECT_EQ(seen[1].text, "組込みモードではありません。\r中止します。"_sj);
  EXPECT_EQ(seen[1].buttons, std::vector<std::string>{"OK"});
}

struct KeyCase {
  const char* name;
  int key;
  int modifiers;
  bool embedded;
};

class DatabaseDefOtherKeysTest : public DatabaseDefTest, public testing::WithParamInterface<KeyCase> {};

INSTANTIATE_TEST_SUITE_P(
    Keys, DatabaseDefOtherKeysTest,
    testing::Values(KeyCase{"CtrlF1", Qt::Key_F1, Qt::ControlModifier, false},
                    KeyCase{"ShiftF1", Qt::Key_F1, Qt::ShiftModifier, false},
                    KeyCase{"CtrlAltShiftF1", Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, false},
                    KeyCase{"CtrlShiftF2", Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier, false},
                    KeyCase{"EmbeddedCtrlF1", Qt::Key_F1, Qt::ControlModifier, true},
                    KeyCase{"EmbeddedShiftF1", Qt::Key_F1, Qt::ShiftModifier, true},
                    KeyCase{"EmbeddedCtrlAltShiftF1", Qt::Key_F1,
                            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_P(DatabaseDefOtherKeysTest, DoNothing) {
  if (GetParam().embedded) PutIcuLibrary();
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({PressKey(GetParam().key, GetParam().modifiers), ClickButton("ButtonCancel")})});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(fDatabaseDef->EditEmbeddedDatabase.Visible());
}

TEST_F(DatabaseDefTest, BrowseOffersDatabaseAndAllFilesTakesTheChosenPathAndACancelledOneChangesNothing) {
  Put("sample.FDB", "");
  CreateDialog();
  QStringList filters;
  auto chooseSample = [&](QWidget& window) {
    auto& files = dynamic_cast<QFileDialog&>(window);
    filters = files.nameFilters();
    files.setDirectory(QString::fromStdString(text::ToUtf8(Folder())));
    files.selectFile("sample.FDB");
    files.accept();
  };
  auto cancel = [](QWidget& window) { dynamic_cast<QDialog&>(window).reject(); };
  std::string afterCancel;
  ShowDialog({ClickButton("ButtonSansyo"), cancel,
              Steps({[&](QWidget&) { afterCancel = fDatabaseDef->EditDatabase.Text(); }, ClickButton("ButtonSansyo")}),
              chooseSample, ClickButton("ButtonOk")});
  EXPECT_EQ(afterCancel, kDefaultDatabase);
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), Folder() + "/sample.FDB");
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].contains("(*.FDB)")) << filters[0].toStdString();
  EXPECT_TRUE(filters[1].contains("(*.*)") || filters[1].contains("(*)")) << filters[1].toStdString();
}

class DatabaseDefConnectionTest : public DatabaseDefTest {
 protected:
  testing_support::TestDatabase database_{testing_support::Attachment::Server};
};

TEST_F(DatabaseDefConnectionTest, SucceedsWithTheServerSettings) {
  Put("Database.ini", ServerSettings(database_.Path()));
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({ClickButton("ButtonDbTest"), ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].objectName, "MessageBox");
  EXPECT_EQ(seen[1].caption, "");
  EXPECT_EQ(seen[1].text, "接続OK"_sj);
  EXPECT_FALSE(fDatabaseDef->ZConnectionTest.Connected());
}

TEST_F(DatabaseDefConnectionTest, AWrongPasswordShowsTheErrorWindowThenTheErrorBox) {
  Put("Database.ini", ServerSettings(database_.Path()));
  CreateDialog();
  std::string shownMessage;
  std::vector<ModalWindow> seen = ShowDialog({Steps({Type("EditPassword", "wrong"), ClickButton("ButtonDbTest")}),
                                              [&](QWidget& window) {
                                                shownMessage = fErrDisp->ErrorException->what();
                                                window.close();
                                              },
                                              ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].objectName, "fErrDisp");
  EXPECT_NE(shownMessage.find("password"), std::string::npos) << shownMessage;
  EXPECT_EQ(seen[2].objectName, "MessageBox");
  EXPECT_EQ(seen[2].caption, "エラー"_sj);
  EXPECT_EQ(seen[2].text, "データベースに接続できませんでした。\r設定を確認してください。"_sj);
  EXPECT_EQ(seen[3].objectName, "fDatabaseDef");  // the dialog stays open
  EXPECT_EQ(fDatabaseDef->EditPassword.Text(), testing_support::Server().password);
}

TEST_F(DatabaseDefConnectionTest, TestsTheUnconfirmedDatabaseWhichCancelThenPutsBack) {
  const std::string missing = testing_support::Server().root + "/missing.fdb";
  Put("Database.ini", ServerSettings(missing));
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({Steps({Type("EditDatabase", text::FromUtf8(database_.Path())), ClickButton("ButtonDbTest")}),
                  ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text, "接続OK"_sj);
  EXPECT_EQ(fDatabaseDef->EditDatabase.Text(), text::FromUtf8(missing));
}

TEST_F(DatabaseDefTest, EmbeddedTestOpensTheLocalFileWithoutHostName) {
  testing_support::TestDatabase local(testing_support::Attachment::Embedded);
  PutIcuLibrary();
  const std::string relative = std::filesystem::relative(local.Path(), text::ToUtf8(Folder())).string();
  Put("Database.ini", "[Firebird]\r\nEmbeddedDatabase=" + text::FromUtf8(relative) + "\r\n");
  CreateDialog();
  std::vector<ModalWindow> seen =
      ShowDialog({ClickButton("ButtonDbTest"), ClickButton("OK"), ClickButton("ButtonCancel")});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text, "接続OK"_sj);
}

}  // namespace
