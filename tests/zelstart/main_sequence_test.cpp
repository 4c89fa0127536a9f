// The automatic start sequence inside ZelStart's own process: the final stage with every message of its
// failures answered, the countdown with Stop, and the test panel. ZelStart runs in menu mode here (main()
// gives it an argument); ButtonTestAuto sets the sequence going as the unattended start does. Downloads land
// beside this program, whose folder the tests empty.
#include "zelstart/main.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"
#include "tests/support/stoppable_server.h"
#include "started_record.h"
#include "zelstart_windows.h"
#include "zelstart/aboutbox.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"
#include "zelstart/databaseyubindef.h"
#include "zelstart/dbrestructure.h"
#include "zelstart/dfile.h"
#include "zelstart/errdisp.h"
#include "zelstart/etcdef.h"
#include "zelstart/help.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"
#include "zelstart/version.h"

namespace {

using testing_support::Answer;
using testing_support::Attachment;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::ModalWindow;
using testing_support::TestDatabase;

// The Qt widget of a shown or hidden window's control. These tests stay on Linux, where a process of the shell
// holds the program's folder with flock and is killed with a signal.
template <class T = QWidget>
T& QtControl(const char* window, const char* control) {
  // Looks through every top-level widget whose objectName is the window's name, then searches its
  // whole child tree for the control's objectName, so a control is found whether or not its window
  // is shown.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != window) continue;
    if (T* found = top->findChild<T*>(control)) return *found;
  }
  // Throwing here makes a misspelled name fail the test with both names in the message.
  throw std::runtime_error(std::string("no control ") + control + " on " + window);
}

// The arguments the started program reports when the automatic sequence or the auto-login button
// started it; tests compare them with the started record's arguments.
const std::vector<std::string> kAutoLogin = {"FromZelStart", "AutoLogin"};
// These texts go through the `_sj` literal, so they are compared byte for byte with what the
// windows hold; ToUtf8 is used only to make failure output readable.
const std::string kCancelled = "自動起動処理を中止します。"_sj;
const std::string kNothingUploaded = "ダウンロードできません。\rダウンロードするファイルがアップロードされていない？？"_sj;
const std::string kMD5Failed = "MD5確認NG"_sj;

// One modal window as the answerer saw it; the defaulted == lets whole vectors of boxes be
// compared in one EXPECT_EQ.
struct Box {
  std::string caption, text;
  bool operator==(const Box&) const = default;
};
// Both fields are converted to UTF-8 so a failing comparison prints readable text.
std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "[" << text::ToUtf8(box.caption) << "] " << text::ToUtf8(box.text);
}
// Keeps the order in which the answerer met the windows, so an expected vector also checks their
// sequence.
std::vector<Box> Boxes(const ModalAnswerer& answers) {
  std::vector<Box> boxes;
  for (const ModalWindow& window : answers.Seen()) boxes.push_back({window.caption, window.text});
  return boxes;
}

// /proc/self/exe resolves to the test binary itself; its folder is where ZelStart keeps downloads,
// locks, logs and Database.ini in these tests.
std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }
std::string Local(const std::string& name) { return ProgramFolder() + "/" + name; }

// Everything beside the executable goes, the executable itself excepted. Downloads, locks, logs,
// settings and databases of one test therefore never reach the next.
void EmptyProgramFolder() {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  for (const auto& entry : std::filesystem::directory_iterator(self.parent_path())) {
    if (entry.path() != self) std::filesystem::remove_all(entry.path());
  }
}

void Publish(const std::string& database, const std::vector<std::string>& files) {
  testing_support::PublishWithZelPublish(ZELPUBLISH_PATH, database, files);
}

// The message a connection with these settings fails with.
std::string ConnectionFailure(const std::string& host, const std::string& database) {
  db::Connection connection;
  connection.HostName = host;
  connection.Database = database;
  connection.User = testing_support::Server().user;
  connection.Password = testing_support::Server().password;
  try {
    connection.Connect();
  } catch (const std::exception& error) {
    return error.what();
  }
  ADD_FAILURE() << "the connection to " << database << " did not fail";
  return "";
}

// Answers the error window, keeping the message of the exception it shows.
Answer CloseErrorWindow(std::string& message) {
  // `message` is captured by reference and must outlive the answerer. The exception is read while
  // the window is still open, and "(no exception)" tells a missing exception apart from an empty
  // message.
  return [&message](testing_support::Window& window) {
    message = fErrDisp->ErrorException ? fErrDisp->ErrorException->what() : "(no exception)";
    ClickButton("Button1")(window);
  };
}

// The caption the progress window shows while ZelStart waits for the folder;
// KillHolderOnceWaitShown waits for exactly this text.
const std::string kWaitingForTheFolder = "他のZelStartがこのフォルダーを更新中です"_sj;

// Another process holding the program's folder, as a ZelStart at work there does, until it is killed: the
// lock is on a descriptor of the process itself, so nothing else keeps it.
class FolderHolder {
 public:
  // The shell opens descriptor 9 on ZelStart.lock ($0) for appending, takes flock on it, touches
  // the marker ($1), then execs sleep. The same process, and with it descriptor 9 and the lock,
  // stays alive.
  FolderHolder()
      : process_({"/bin/sh", "-c", "exec 9>>\"$0\" && flock 9 && touch \"$1\" && exec sleep 600",
                  Local("ZelStart.lock"), Local("held")}) {
    // Polls every 10 ms for at most 30 s. The marker is touched only after flock has returned, so
    // once it exists the lock is certainly held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(Local("held")) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A timeout records a failure but does not throw; the test goes on without a held folder, and
    // its wait checks fail next.
    EXPECT_TRUE(std::filesystem::exists(Local("held"))) << "flock did not take the folder";
  }
  // The kernel drops the flock when the killed process's descriptor closes; the shell gets no
  // chance to run anything first.
  void Kill() { process_.Kill(SIGKILL); }

 private:
  testing_support::ChildProcess process_;
};

// The progress window as a ZelStart waiting for the folder showed it, noted once; the holder is killed then.
struct WaitShown {
  // Snapshot of the wait: Stop button, bar, and whether the main window still took input.
  bool stopShown, barShown, mainEnabled;
};
class KillHolderOnceWaitShown {
 public:
  explicit KillHolderOnceWaitShown(FolderHolder& holder) {
    // The poll fires only while ZelStart serves Qt events during its wait. The tests using this
    // therefore also require the wait to keep the event loop turning.
    QObject::connect(&poll_, &QTimer::timeout, [this, &holder] {
      // fProgress may not exist yet. Once shown_ is set, every later tick returns at once, so the
      // holder is killed only once.
      if (shown_ || !fProgress || !fProgress->Visible() || fProgress->LabelInfo.Caption() != kWaitingForTheFolder) return;
      // The state is taken before the kill, so it shows ZelStart as it looked while it was still
      // waiting.
      shown_ = WaitShown{fProgress->ButtonStop.Visible(), fProgress->ProgressBar1.Visible(), fMain->InputEnabled()};
      // Releasing the lock lets the waiting ZelStart go on with its own work.
      holder.Kill();
    });
    poll_.start(10);
  }
  // Stays empty if the waiting caption never appeared.
  const std::optional<WaitShown>& Shown() const { return shown_; }

 private:
  QTimer poll_;
  std::optional<WaitShown> shown_;
};

class AutomaticStart : public testing::Test {
 protected:
  // The order matters: the folder is emptied first, then the publishing source is made, and only
  // then are the windows created, so they read no settings left behind.
  void SetUp() override {
    EmptyProgramFolder();
    std::filesystem::create_directory(source_);
    // record_app is the program the sequence starts; its started record is how tests see that a
    // start happened.
    std::filesystem::copy_file(RECORD_APP_PATH, source_ + "/record_app");
    CreateWindows(ui::Application::Instance());
    // The countdown in seconds; 0 takes the sequence straight to its final stage without showing
    // the progress window.
    fEtcDef->EditTimer.SetText("0");
  }
  // The windows are freed before the folder is emptied, so the files they wrote are removed too.
  void TearDown() override {
    FreeZelStartWindows();
    EmptyProgramFolder();
  }

  // The host name in the host/port form, e.g. a host "db" and port 3050 give "db/3050".
  static std::string ServerHost() {
    return testing_support::Server().host + "/" + std::to_string(testing_support::Server().port);
  }
  // An empty host means the database is opened embedded. The password is then left blank, while
  // the user is still filled in.
  void UseDatabase(const std::string& host, const std::string& database) {
    fDatabaseDef->EditHostName.SetText(host);
    fDatabaseDef->EditDatabase.SetText(database);
    fDatabaseDef->EditUser.SetText(testing_support::Server().user);
    fDatabaseDef->EditPassword.SetText(host.empty() ? "" : testing_support::Server().password);
  }
  void UseServerDatabase(const TestDatabase& database) { UseDatabase(ServerHost(), database.Path()); }

  // A server database whose "dsoft" holds a text file and, last, record_app.
  void PublishApplication(const TestDatabase& database) {
    // readme.txt is published first and record_app last, because the sequence starts the program
    // of the last row.
    std::ofstream(source_ + "/readme.txt") << "read me";
    Publish(database.ConnectionString(), {source_ + "/readme.txt", source_ + "/record_app"});
    UseServerDatabase(database);
  }

  // abc.FDB beside the program, opened embedded, whose "dsoft" holds record_app.
  void UseEmbeddedDatabaseWithApplication() {
    // `made` is destroyed when this returns, but the copy at abc.FDB stays and is the database
    // every later step uses.
    TestDatabase made(Attachment::Embedded);
    std::filesystem::copy_file(made.Path(), Local("abc.FDB"));
    Publish(Local("abc.FDB"), {source_ + "/record_app"});
    // The empty host selects embedded access to the local file.
    UseDatabase("", Local("abc.FDB"));
  }

  // A new structure delivered beside abc.FDB: a copy of it, for the restructuring to carry the data into.
  static void DeliverCopyOfTheDatabase() {
    // The restructuring takes its new structure from New/abc_New.FDB. After a success the tests
    // find this file gone and the old database moved under Old.
    std::filesystem::create_directory(Local("New"));
    std::filesystem::copy_file(Local("abc.FDB"), Local("New/abc_New.FDB"));
  }

  // Sets the automatic sequence going with ButtonTestAuto and serves the windows until ZelStart ends.
  void RunAutomaticStart() {
    // Queued with a delay of 0, the click runs only once Run below has started the event loop, so
    // the whole sequence happens inside it.
    QTimer::singleShot(0, [] { fMain->ButtonTestAuto.Click(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Keeps a stuck sequence from hanging the suite: after 120 s it fails the test and closes the
    // main window, which ends Run.
    QObject::connect(&giveUp, &QTimer::timeout, [] {
      ADD_FAILURE() << "ZelStart did not end";
      fMain->Close();
    });
    giveUp.start(120000);
    // Returns when ZelStart ends the application or its main window is closed.
    ui::Application::Instance().Run();
  }

  // True while the menu is shown and the application has not been asked to end.
  static bool MenuStaysOpen() { return fMain->Visible() && !ui::Application::Instance().Terminated(); }

  // The folder files are published from.
  const std::string source_ = Local("source");
};

// ---- The final stage, through ButtonTestAuto with a countdown of 0 ----

using FinalStage = AutomaticStart;

// The run must end ZelStart by itself and start record_app with the auto-login arguments.
TEST_F(FinalStage, StartsTheLastRowsProgramWithAutoLoginInZelStartsFolderAndEnds) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  ModalAnswerer answers;

  RunAutomaticStart();

  EXPECT_TRUE(ui::Application::Instance().Terminated());
  // The second argument is how long to wait for the record. Tests expecting no start pass a short
  // one and check that nothing appears.
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
  // The started program's working folder must equal the test's current path.
  EXPECT_EQ(started->workingFolder, std::filesystem::current_path().string());
  EXPECT_FALSE(fProgress->Visible());  // a countdown of 0 never shows it
}

TEST_F(FinalStage, WaitsWithoutStopButtonWhileAnotherZelStartHoldsTheFolderThenDoesItsOwnWork) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  // The holder is built before the watch, so the folder is already locked when the sequence
  // begins.
  FolderHolder holder;
  KillHolderOnceWaitShown watch(holder);
  ModalAnswerer answers;

  RunAutomaticStart();

  ASSERT_TRUE(watch.Shown()) << "ZelStart did not wait for the folder";
  EXPECT_FALSE(watch.Shown()->stopShown);
  EXPECT_FALSE(watch.Shown()->barShown);
  // While waiting, ZelStart shows neither Stop nor the bar and takes no input on the main window.
  EXPECT_FALSE(watch.Shown()->mainEnabled);
  EXPECT_FALSE(fProgress->Visible());
  EXPECT_TRUE(answers.Seen().empty());
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
  // The download's content proves that ZelStart did its own work once the lock was gone, not
  // merely that it stopped waiting.
  EXPECT_EQ(testing_support::ReadFile(Local("readme.txt")), "read me");
}

// What the progress window showed at each position its bar took.
struct BarShown {
  std::string info;
  int position, max;
  bool stopShown;
  bool applicationStarted;
};

TEST_F(FinalStage, ADownloadShowsItsFileAndABarByBytesAndTheWindowClosesBeforeTheStart) {
  TestDatabase database(Attachment::Server);
  // 20 << 20 is 20,971,520 bytes, large enough for the bar to move many times while it downloads.
  const int size = 20 << 20;
  std::ofstream(source_ + "/big.bin", std::ios::binary) << std::string(size, 'b');
  Publish(database.ConnectionString(), {source_ + "/big.bin", source_ + "/record_app"});
  UseServerDatabase(database);
  fDFile->ProgressDelayMilliseconds = 0;  // shown at once, however fast the download is here
  std::vector<BarShown> shown;
  // Connecting to the Qt bar's valueChanged notes every position as it is set, not just whatever a
  // poll happens to catch.
  QObject::connect(&QtControl<QProgressBar>("fProgress", "ProgressBar1"), &QProgressBar::valueChanged,
                   [&](int position) {
                     shown.push_back({fProgress->LabelInfo.Caption(), position, fProgress->ProgressBar1.Max(),
                                      fProgress->ButtonStop.Visible(),
                                      std::filesystem::exists(Local("started.txt"))});
                   });
  ModalAnswerer answers;

  RunAutomaticStart();

  std::vector<int> positions;
  // Every change is checked against an early start, but only those under the big.bin caption add a
  // position.
  for (const BarShown& bar : shown) {
    EXPECT_FALSE(bar.applicationStarted) << "the window was still open when the application started";
    if (bar.info != "ダウンロード中 big.bin"_sj) continue;
    // The bar counts bytes: its maximum is the file size, and the Stop button stays hidden during
    // downloads.
    EXPECT_EQ(bar.max, size);
    EXPECT_FALSE(bar.stopShown);
    positions.push_back(bar.position);
  }
  // At least 50 steps, never going back, and ending at exactly the file size. The empty check
  // keeps back() from being called on no positions.
  EXPECT_GE(positions.size(), 50u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.empty() ? 0 : positions.back(), size);
  EXPECT_FALSE(fProgress->Visible());
  EXPECT_TRUE(fMain->InputEnabled());
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
}

// record_app is published first here, so the last row, the one to start, is a text file.
TEST_F(FinalStage, ALastFileThatCannotBeStartedEndsZelStartWithoutAWord) {
  TestDatabase database(Attachment::Server);
  std::ofstream(source_ + "/readme.txt") << "not a program";
  Publish(database.ConnectionString(), {source_ + "/record_app", source_ + "/readme.txt"});
  UseServerDatabase(database);
  ModalAnswerer answers;

  RunAutomaticStart();

  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  // readme.txt is still downloaded; the failure comes only at the start, and it shows no box.
  EXPECT_TRUE(std::filesystem::exists(Local("readme.txt")));
  EXPECT_FALSE(testing_support::WaitForStartedRecord(ProgramFolder(), 2));
}

TEST_F(FinalStage, AnUnreachableDatabaseShowsTheErrorWindowAndStartsNothing) {
  // A database path under the server's root that does not exist, so the connection itself fails.
  UseDatabase(ServerHost(), testing_support::Server().root + "/missing.fdb");
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  // The error window must show exactly what a plain connection with the same settings fails with.
  EXPECT_EQ(shown, ConnectionFailure(ServerHost(), testing_support::Server().root + "/missing.fdb"));
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  // No download log appears, because the download never began.
  EXPECT_FALSE(std::filesystem::exists(Local("DownLoadFileLog.txt")));
}

TEST_F(FinalStage, AConnectionFailureWithTheDefaultsOfAnUnreadableSettingsFileNamesTheFile) {
  // 4096 zero bytes in Database.ini; the windows are created again so the settings are read from
  // this file.
  std::ofstream(Local("Database.ini"), std::ios::binary) << std::string(4096, '\0');  // what a crash can leave
  FreeZelStartWindows();
  CreateWindows(ui::Application::Instance());
  // The recreated windows need the countdown of 0 again.
  fEtcDef->EditTimer.SetText("0");
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  // The note is appended to the connection message, so the test checks only the ending and that
  // something comes before it.
  const std::string note = "\r設定ファイルを正しく読めないため、初期値を使いました\rファイル名="_sj + Local("Database.ini");
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  EXPECT_GT(shown.size(), note.size());
  EXPECT_TRUE(shown.ends_with(note)) << text::ToUtf8(shown);
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
}

TEST_F(FinalStage, ASettingTooLongForTheConnectionShowsItsKeyAndFileInTheErrorWindow) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  // A 300-character password, longer than the connection accepts.
  fDatabaseDef->EditPassword.SetText(std::string(300, 'p'));
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  ASSERT_EQ(answers.Seen().size(), 1u);
  // The message names Database.ini and the Password key as the setting at fault.
  EXPECT_EQ(shown, "接続の設定が長すぎます\rファイル名="_sj + Local("Database.ini") + "\rキー=Password"_sj);
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
}

TEST_F(FinalStage, NothingToDownloadSaysSoThenCancelsTheStart) {
  // Each case spoils the published table differently and lists the boxes it must produce, in
  // order.
  struct Case {
    const char* what;
    std::string sql;                // spoils the published table
    std::vector<Box> expected;
  } cases[] = {
      {"no rows", "delete from dsoft;", {{"", kNothingUploaded}, {"", kCancelled}}},
      {"a download fails its MD5", "update dsoft set \"MD5\" = '0123456789abcdef0123456789abcdef';",
       {{"エラー"_sj, kMD5Failed}, {"", kNothingUploaded}, {"", kCancelled}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown and SetUp give each case an empty folder and fresh windows; the fixture still
    // brackets the whole test as usual.
    TearDown();
    SetUp();
    TestDatabase database(Attachment::Server);
    PublishApplication(database);
    // The spoiling SQL runs after publishing, so ZelStart reads the changed table.
    database.Isql(c.sql);
    // One OK for each box expected, so a surplus box is not answered by this list.
    ModalAnswerer answers(std::vector<Answer>(c.expected.size(), ClickButton("OK")));

    RunAutomaticStart();

    EXPECT_EQ(Boxes(answers), c.expected);
    EXPECT_TRUE(ui::Application::Instance().Terminated());
    EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  }
}

TEST_F(FinalStage, ADownloadThatRaisesShowsTheErrorWindowAndStartsNothing) {
  // Without the published table the download raises instead of reporting "nothing uploaded".
  TestDatabase database(Attachment::Server);  // no table "dsoft"
  UseServerDatabase(database);
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  // The server's message names the table in upper case, as Firebird reports identifiers.
  EXPECT_NE(text::ToUtf8(shown).find("DSOFT"), std::string::npos) << text::ToUtf8(shown);
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
}

TEST_F(FinalStage, ARefusedReleaseListShowsTheErrorWindowDownloadsNothingAndStartsNothing) {
  TestDatabase database(Attachment::Server);
  const std::string key = source_ + "/admin";
  // Makes a new key pair; `key` plus ".key" and ".pub" are its two halves.
  ASSERT_EQ(testing_support::RunProcess({ZELPUBLISH_PATH, "--new-key", key}).exitCode, 0);
  // The public key is placed beside the executable under its name with ".pub", where ZelStart
  // looks for it.
  std::filesystem::copy_file(key + ".pub", std::filesystem::read_symlink("/proc/self/exe").replace_extension(".pub"));
  std::ofstream(source_ + "/readme.txt") << "read me";
  // The release list is signed; deleting the readme.txt row afterwards leaves the list naming a
  // file without a row.
  const testing_support::ProcessResult published =
      testing_support::RunProcess({ZELPUBLISH_PATH, "--database", database.ConnectionString(), "--user",
                                   testing_support::Server().user, "--sign", key + ".key", source_ + "/readme.txt",
                                   source_ + "/record_app"});
  ASSERT_EQ(published.exitCode, 0) << published.errors;
  database.Isql("delete from dsoft where \"ファイル名\" = 'readme.txt';");
  UseServerDatabase(database);
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  const std::string refusal = "リリース一覧のファイルに行がありません\rテーブル名=dsoft\rファイル名=readme.txt"_sj;
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  EXPECT_EQ(shown, refusal) << text::ToUtf8(shown);
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  // The refusal comes before any file is fetched, so record_app never reaches the folder.
  EXPECT_FALSE(std::filesystem::exists(Local("record_app")));
  std::string lastEntry = "ダウンロード中断 "_sj + refusal + "\r\n";
  // Every \r but the line end's becomes a space; the last two characters are skipped, so
  // "a\rb\r\n" becomes "a b\r\n".
  std::replace(lastEntry.begin(), lastEntry.end() - 2, '\r', ' ');
  EXPECT_TRUE(testing_support::ReadFile(Local("DownLoadFileLog.txt")).ends_with(lastEntry));
}

TEST_F(FinalStage, ARestructuringThatRaisesShowsTheErrorWindowAndSkipsTheDownload) {
  UseEmbeddedDatabaseWithApplication();
  std::filesystem::create_directory(Local("New"));
  // A text file where the new database belongs makes the restructuring raise.
  std::ofstream(Local("New/abc_New.FDB")) << "this is no database";
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  // No download log appears: the error ends the run before the download.
  EXPECT_FALSE(std::filesystem::exists(Local("DownLoadFileLog.txt")));
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
}

TEST_F(FinalStage, ARestructuringThatReportsItsOwnFailureIsFollowedByTheDownloadAndTheStart) {
  UseEmbeddedDatabaseWithApplication();
  DeliverCopyOfTheDatabase();
  // A plain file named Old blocks the archive folder, so the restructuring reports its own failure
  // and returns.
  std::ofstream(Local("Old")) << "a file where the archive folder belongs";
  ModalAnswerer answers({ClickButton("OK")});

  RunAutomaticStart();

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "エラー"_sj);
  // The box text begins with the folder-creation message, followed by details of the failure.
  EXPECT_TRUE(answers.Seen()[0].text.starts_with("フォルダーが作成できません\r"_sj)) << text::ToUtf8(answers.Seen()[0].text);
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
  // Embedded, only one process can hold the database: ZelStart let it go before the start.
  EXPECT_EQ(started->database, "opened");
}

// Clicks on ButtonTestDownload every 5 ms for as long as the menu is open; every click must find
// the button disabled.
TEST_F(FinalStage, TheTestPanelIsHeldOffFromButtonTestAutoUntilZelStartEnds) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  ModalAnswerer answers;  // a test download let through would show its box, which nobody answers
  std::vector<bool> panelEnabled;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    // Once ZelStart has ended, the clicker neither records nor clicks again.
    if (!MenuStaysOpen()) return;
    panelEnabled.push_back(QtControl<>("fMain", "ButtonTestDownload").isEnabled());
    QTest::mouseClick(&QtControl<>("fMain", "ButtonTestDownload"), Qt::LeftButton);
  });
  // This is queued before the click on ButtonTestAuto, so the clicker is already running when the
  // sequence begins.
  QTimer::singleShot(0, [&] { clicker.start(5); });

  RunAutomaticStart();

  ASSERT_FALSE(panelEnabled.empty());
  EXPECT_EQ(std::count(panelEnabled.begin(), panelEnabled.end(), true), 0);
  // The held-off clicks must not stop the sequence from starting the program.
  EXPECT_TRUE(testing_support::WaitForStartedRecord(ProgramFolder(), 30));
}

// ---- The test panel ----

using TestPanel = AutomaticStart;

// The test panel downloads without ending ZelStart. Its box shows "OK" and the path of the last
// file, and nothing is started.
TEST_F(TestPanel, ButtonTestDownloadShowsThePathOfTheLastFileAndKeepsTheMenu) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fMain->Show();
  // Two OK answers, one for each click of the test; the answerer keeps the windows of both.
  ModalAnswerer answers({ClickButton("OK"), ClickButton("OK")});
  const Box shown{"", "OK\rファイル名="_sj + Local("record_app")};

  fMain->ButtonTestDownload.Click();

  EXPECT_EQ(Boxes(answers), std::vector<Box>{shown});
  EXPECT_TRUE(std::filesystem::exists(Local("readme.txt")));
  EXPECT_TRUE(MenuStaysOpen());
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));

  // A table without rows leaves nothing to start, whatever an earlier download of the process found.
  database.Isql("delete from dsoft;");
  fMain->ButtonTestDownload.Click();
  // The second box reports that nothing was uploaded, even though the first click had found
  // record_app.
  EXPECT_EQ(Boxes(answers), (std::vector<Box>{shown, {"", kNothingUploaded}}));
}

TEST_F(TestPanel, TheButtonsThatDownloadOrRestructureWaitWhileAnotherZelStartHoldsTheFolder) {
  struct Case {
    // A pointer to a button member, so one loop clicks each button on the same fMain.
    ui::Button TfMain::*button;
    // The number of boxes the button shows once the lock is gone, each answered with OK.
    int boxes;  // answered with OK once the button has done its work
  } cases[] = {
      {&TfMain::ButtonTestDownload, 1},
      {&TfMain::ButtonTestNextSoftStartNoLogin, 0},
      {&TfMain::ButtonTestNextSoftStartAutoLogin, 0},
      {&TfMain::ButtonTestDbRestructure, 1},
  };
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fMain->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(((*fMain).*c.button).Caption());
    // The previous holder's marker is removed, so the new holder waits for its own flock.
    std::filesystem::remove(Local("held"));
    // A new holder and a new watch for each case, since the old holder was killed.
    FolderHolder holder;
    KillHolderOnceWaitShown watch(holder);
    ModalAnswerer answers(std::vector<Answer>(c.boxes, ClickButton("OK")));

    ((*fMain).*c.button).Click();

    // The checks right after Click rely on it returning only when the button's work, the wait
    // included, is done.
    ASSERT_TRUE(watch.Shown()) << "the button did not wait for the folder";
    EXPECT_FALSE(watch.Shown()->stopShown);
    EXPECT_EQ(answers.Seen().size(), static_cast<std::size_t>(c.boxes));
    EXPECT_FALSE(fProgress->Visible());
    EXPECT_TRUE(MenuStaysOpen());
  }
}

TEST_F(TestPanel, TheStartButtonsDownloadThenStartTheProgramWithTheirArguments) {
  // Each start button with the arguments the started program must receive.
  struct Case {
    ui::Button TfMain::*button;
    std::vector<std::string> arguments;
  } cases[] = {
      {&TfMain::ButtonTestNextSoftStartNoLogin, {"FromZelStart"}},
      {&TfMain::ButtonTestNextSoftStartAutoLogin, kAutoLogin},
  };
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fMain->Show();
  for (const Case& c : cases) {
    // The trace shows the argument count, 1 or 2, which tells the two cases apart.
    SCOPED_TRACE(c.arguments.size());
    // The previous case's record is removed, so the wait below sees only this case's start.
    std::filesystem::remove(Local("started.txt"));
    ModalAnswerer answers;

    ((*fMain).*c.button).Click();

    auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, c.arguments);
    EXPECT_EQ(started->workingFolder, std::filesystem::current_path().string());
    EXPECT_TRUE(MenuStaysOpen());
  }
}

TEST_F(TestPanel, InEmbeddedModeTheStartedProgramCanOpenTheDatabaseZelStartDownloadedFrom) {
  UseEmbeddedDatabaseWithApplication();
  fMain->Show();
  ModalAnswerer answers;

  fMain->ButtonTestNextSoftStartNoLogin.Click();

  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  // The started program opens the embedded database, so ZelStart's main connection must be closed
  // by then, as the next check confirms.
  EXPECT_EQ(started->database, "opened");
  EXPECT_FALSE(fCommon->ZConnectionMain.Connected());
}

// Checks that the panel stays disabled while the restructuring runs and is given back afterwards.
TEST_F(TestPanel, ButtonTestDbRestructureRestructuresWithThePanelHeldThenSaysOK) {
  UseEmbeddedDatabaseWithApplication();
  DeliverCopyOfTheDatabase();
  fMain->Show();
  std::vector<bool> panelEnabledWhileBusy;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Sampled every 10 ms, only while the restructuring says it is busy.
    if (fDbRestructure->Busy) panelEnabledWhileBusy.push_back(QtControl<>("fMain", "ButtonTestDownload").isEnabled());
  });
  watch.start(10);
  ModalAnswerer answers({ClickButton("OK")});

  fMain->ButtonTestDbRestructure.Click();

  EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"", "OK"}}));
  // The new file is used up, abc.FDB exists again, and Old holds exactly one entry.
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));
  EXPECT_TRUE(std::filesystem::exists(Local("abc.FDB")));
  // Counting a directory iterator against the end iterator counts the entries of Old.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Local("Old")), {}), 1);
  ASSERT_FALSE(panelEnabledWhileBusy.empty());
  EXPECT_EQ(std::count(panelEnabledWhileBusy.begin(), panelEnabledWhileBusy.end(), true), 0);
  EXPECT_TRUE(QtControl<>("fMain", "ButtonTestDownload").isEnabled());
  EXPECT_TRUE(MenuStaysOpen());
}

TEST_F(TestPanel, FailuresShowTheSameMessagesWithoutCancellingAndTheMenuStays) {
  fMain->Show();
  {
    SCOPED_TRACE("unreachable: the standard exception box");
    UseDatabase(ServerHost(), testing_support::Server().root + "/missing.fdb");
    // In the panel a connection failure shows a plain box, captioned "ZelStart", instead of the
    // error window.
    ModalAnswerer answers({ClickButton("OK")});

    fMain->ButtonTestDownload.Click();

    EXPECT_EQ(Boxes(answers),
              (std::vector<Box>{{"ZelStart", ConnectionFailure(ServerHost(), testing_support::Server().root + "/missing.fdb")}}));
    EXPECT_TRUE(MenuStaysOpen());
  }
  {
    SCOPED_TRACE("nothing uploaded");
    TestDatabase database(Attachment::Server);
    PublishApplication(database);
    database.Isql("delete from dsoft;");
    ModalAnswerer answers({ClickButton("OK")});

    // With nothing uploaded the panel shows that box alone; the cancel box appears only in the
    // automatic sequence.
    fMain->ButtonTestNextSoftStartAutoLogin.Click();

    EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"", kNothingUploaded}}));
    EXPECT_TRUE(MenuStaysOpen());
    EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  }
}

TEST_F(TestPanel, ClicksOnTheTestPanelAreHeldOffWhileADownloadRunsAndTakenAfterwards) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fMain->Show();
  std::vector<bool> enabledDuringDownload;
  // Runs when the download serves the windows after its first file.
  QTimer::singleShot(0, [&] {
    // Each of the five panel buttons is recorded and clicked; a disabled button ignores the mouse
    // click.
    for (const char* button : {"ButtonTestDownload", "ButtonTestNextSoftStartNoLogin",
                               "ButtonTestNextSoftStartAutoLogin", "ButtonTestAuto", "ButtonTestDbRestructure"}) {
      enabledDuringDownload.push_back(QtControl<>("fMain", button).isEnabled());
      QTest::mouseClick(&QtControl<>("fMain", button), Qt::LeftButton);
    }
  });
  {
    ModalAnswerer answers({ClickButton("OK")});

    fMain->ButtonTestDownload.Click();

    // All five were disabled while the download ran.
    EXPECT_EQ(enabledDuringDownload, std::vector<bool>(5, false));
    EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"", "OK\rファイル名="_sj + Local("record_app")}}));
    // The click on ButtonTestAuto did not set the automatic start going.
    EXPECT_FALSE(fMain->TimerAutoStart.Enabled());
    EXPECT_TRUE(QtControl<>("fMain", "ButtonTestDownload").isEnabled());
  }
  // After the download the same mouse click is taken again and shows its one box.
  ModalAnswerer again({ClickButton("OK")});
  QTest::mouseClick(&QtControl<>("fMain", "ButtonTestDownload"), Qt::LeftButton);
  EXPECT_EQ(again.Seen().size(), 1u);
}

// ---- The countdown: it belongs to the process, so each of these runs in a process of its own ----

// What the progress window showed at one moment of the countdown.
struct Shown {
  std::string info;
  int bar;
  bool mainEnabled;
  bool operator==(const Shown&) const = default;
};
// Printed as it is, so a failing comparison lists each line with its bar position and main state.
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << shown.info << " bar " << shown.bar << (shown.mainEnabled ? " main enabled" : " main disabled");
}

// Notes each information line the progress window shows, with the bar and the main window as they are when
// the line first appears.
class ProgressWatch {
 public:
  // Polls every 10 ms. An empty line, or a line equal to the last one noted, adds nothing, so each
  // new caption is noted once, as it looked on first sight.
  ProgressWatch() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (!fProgress || !fProgress->Visible()) return;
      Shown now{fProgress->LabelInfo.Caption(), fProgress->ProgressBar1.Position(), fMain->InputEnabled()};
      if (now.info.empty() || (!seen_.empty() && seen_.back().info == now.info)) return;
      seen_.push_back(now);
      // The callback runs after the line is stored, so Seen() already includes it.
      if (onShown_) onShown_(now);
    });
    poll_.start(10);
  }
  // One callback only; a second call replaces the first.
  void OnShown(std::function<void(const Shown&)> onShown) { onShown_ = std::move(onShown); }
  const std::vector<Shown>& Seen() const { return seen_; }

 private:
  QTimer poll_;
  std::vector<Shown> seen_;
  std::function<void(const Shown&)> onShown_;
};

using Countdown = AutomaticStart;

// With a countdown of 3 the first line is "2/3" at bar 1 and the next "1/3" at bar 2; "3/3" never
// appears.
TEST_F(Countdown, ShowsTheRemainingSecondsOfTheTotalAndACancelledStopChangesNothing) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fEtcDef->EditTimer.SetText("3");
  ModalAnswerer answers({ClickButton("Cancel")});
  ProgressWatch watch;
  bool stopClicked = false;
  // Stop is clicked once, when "2/3" first appears, and Cancel is answered to the confirmation.
  watch.OnShown([&](const Shown& shown) {
    if (shown.info != "2/3" || stopClicked) return;
    stopClicked = true;
    // Queued, so the click happens after the poll callback has returned, not inside it.
    QTimer::singleShot(0, [] { QTest::mouseClick(&QtControl<>("fProgress", "ButtonStop"), Qt::LeftButton); });
  });

  RunAutomaticStart();

  // Cancelling the confirmation left the countdown running to "1/3" and on to the start.
  EXPECT_EQ(watch.Seen(), (std::vector<Shown>{{"2/3", 1, false}, {"1/3", 2, false}}));
  EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"確認！"_sj, "処理を中止しますか"_sj}}));
  EXPECT_FALSE(fProgress->Visible());
  EXPECT_TRUE(fMain->InputEnabled());
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
}

using CountdownOfOne = AutomaticStart;

// With a countdown of 1 the only tick both opens and closes the progress window, so no line is
// ever noted.
TEST_F(CountdownOfOne, OpensAndClosesTheProgressWindowInTheFirstTickAndStarts) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fEtcDef->EditTimer.SetText("1");
  ModalAnswerer answers;
  ProgressWatch watch;

  RunAutomaticStart();

  EXPECT_TRUE(watch.Seen().empty());    // no tick was left to show a line
  EXPECT_TRUE(fProgress->Continuing);  // set only by the window's start
  EXPECT_FALSE(fProgress->Visible());
  EXPECT_TRUE(fMain->InputEnabled());
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
}

using CountdownStop = AutomaticStart;

// A countdown of 5 with Stop confirmed at "4/5": ZelStart must then stay open, with the timers
// off, the progress window gone and the panel given back.
TEST_F(CountdownStop, AConfirmedStopEndsTheCountdownForGoodAndZelStartStaysOpen) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  fEtcDef->EditTimer.SetText("5");
  ModalAnswerer answers({ClickButton("OK")});
  ProgressWatch watch;
  bool stopClicked = false;
  watch.OnShown([&](const Shown& shown) {
    if (shown.info != "4/5" || stopClicked) return;
    stopClicked = true;
    QTimer::singleShot(0, [] { QTest::mouseClick(&QtControl<>("fProgress", "ButtonStop"), Qt::LeftButton); });
  });
  // Long after the countdown would have ended, ZelStart is looked at and closed.
  struct {
    // The state sampled 7 s in, after a 5 s countdown would have ended.
    bool progressShown, mainEnabled, panelEnabled, timersOff, open;
  } after{};
  // The check closes the main window itself, which ends Run; the giveUp timer would only fail the
  // test.
  QTimer::singleShot(7000, [&] {
    after = {fProgress->Visible(), fMain->InputEnabled(), QtControl<>("fMain", "ButtonTestDownload").isEnabled(),
             !fMain->Timer1.Enabled() && !fMain->TimerAutoStart.Enabled(), MenuStaysOpen()};
    fMain->Close();
  });

  RunAutomaticStart();

  // Only "4/5" appeared, because the confirmed stop ended the countdown.
  EXPECT_EQ(watch.Seen(), (std::vector<Shown>{{"4/5", 1, false}}));
  EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"確認！"_sj, "処理を中止しますか"_sj}}));
  EXPECT_FALSE(after.progressShown);
  EXPECT_TRUE(after.mainEnabled);
  EXPECT_TRUE(after.panelEnabled);
  EXPECT_TRUE(after.timersOff);
  EXPECT_TRUE(after.open);
  // Neither a download nor a start took place.
  EXPECT_FALSE(std::filesystem::exists(Local("DownLoadFileLog.txt")));
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
}

// ---- The Firebird server stopped in the middle of the restructuring's copy, in multi-user mode with
// "localhost": a process of its own, whose Firebird client reaches "localhost" at a server of the test's own ----

const std::string kStoppedOld = R"SQL(
create table CUSTOMER (ID integer not null primary key, NAME varchar(40), MEMO blob sub_type text);
set term ^;
execute block as declare i integer = 1; begin
  while (i <= 20000) do begin
    insert into CUSTOMER values (:i, '顧客' || :i, iif(mod(:i, 10) = 0, 'メモ ' || :i, null));
    i = i + 1;
  end
end^
set term ;^
)SQL";
// The same CUSTOMER table with a RANK column and its default added, which the restructuring must
// carry the old rows into.
const std::string kStoppedNew =
    "create table CUSTOMER (ID integer not null primary key, NAME varchar(40), MEMO blob sub_type text, "
    "RANK varchar(10) default '一般');";

// What isql-fb, embedded, prints for the single value of `select` on `database`.
std::string Scalar(const std::string& database, const std::string& select) {
  // `set list on` makes isql print each column as its name, spaces and value. The first non-empty
  // line is taken, the name skipped, and the value after the following spaces returned, e.g.
  // "COUNT   20000" gives "20000".
  testing_support::IsqlResult result = testing_support::RunIsql(database, "set list on;\n" + select + ";");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::size_t start = result.output.find_first_not_of("\r\n");
  // Output of nothing but line breaks gives "".
  if (start == std::string::npos) return "";
  std::string line = result.output.substr(start, result.output.find('\n', start) - start);
  std::size_t value = line.find_first_not_of(' ', line.find(' '));
  return value == std::string::npos ? "" : line.substr(value);
}

std::string CustomerRows(const std::string& database) {
  // The row count and a sum of hashes modulo 1000003 form a fingerprint: equal strings before and
  // after show the rows survived.
  return Scalar(database, "select count(*) || ' ' || sum(mod(hash(ID || NAME || coalesce(MEMO, '')), 1000003)) "
                          "from CUSTOMER");
}
bool HasNewStructure(const std::string& database) {
  // The RANK column exists only in the new structure.
  return Scalar(database, "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'CUSTOMER' and "
                          "RDB$FIELD_NAME = 'RANK'") == "1";
}

bool FirebirdClientLoaded() {
  // /proc/self/maps lists the libraries mapped into this process; libfbclient among them means the
  // Firebird client is already loaded.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libfbclient") != std::string::npos) return true;
  }
  return false;
}

class ServerStopped : public AutomaticStart {
 protected:
  void SetUp() override {
    // The client reads its configuration once, at its first use: the own server must be named before.
    ASSERT_FALSE(FirebirdClientLoaded()) << "ServerStopped.* runs in a process of its own";
    // FIREBIRD and FIREBIRD_LOCK point the client at this test's own server and its lock folder;
    // both must be set before the client's first use.
    setenv("FIREBIRD", server_.Root().c_str(), 1);
    setenv("FIREBIRD_LOCK", server_.LockFolder().c_str(), 1);
    // The base SetUp runs only after the environment is set, because creating the windows may load
    // the client.
    AutomaticStart::SetUp();
  }

  // The windows afresh, as a new start of ZelStart finds them, with abc.FDB through "localhost".
  void NewStart() {
    // Frees and recreates the windows and fills in the settings again, so each run finds a fresh
    // ZelStart.
    FreeZelStartWindows();
    CreateWindows(ui::Application::Instance());
    fEtcDef->EditTimer.SetText("0");
    UseDatabase("localhost", Local("abc.FDB"));
    // The own server's password replaces the one UseDatabase took from the shared server.
    fDatabaseDef->EditPassword.SetText(server_.Password());
  }

  // The server the client reaches through "localhost", stopped and started by the test.
  testing_support::StoppableServer server_;
};

TEST_F(ServerStopped, WhileCopyingPutsTheFilesBackEndsZelStartAndTheNextRunCompletesWithForcedWritesOn) {
  // isql makes both databases from the scripts: the old one with 20000 rows, the new one with the
  // structure only.
  for (const auto& [path, script] : {std::pair{Local("abc.FDB"), kStoppedOld}, std::pair{Local("New/abc_New.FDB"), kStoppedNew}}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::IsqlResult made =
        testing_support::RunIsql("", "create database '" + path + "' default character set UTF8;\n" + script + "\ncommit;\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  // The application is published only into the new structure, so abc.FDB gets its dsoft table only
  // once a restructuring completes.
  Publish(Local("New/abc_New.FDB"), {source_ + "/record_app"});
  // The old data's fingerprint, to compare after the failed run and again after the completed one.
  const std::string rows = CustomerRows(Local("abc.FDB"));
  NewStart();
  // The server goes once rows of CUSTOMER have been carried and before the last.
  bool stoppedWhileCopying = false;
  QTimer watch;
  // The server is stopped once, when the per-table bar is strictly between 0 and its maximum, that
  // is with some CUSTOMER rows carried but not all.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const ui::ProgressBar& rowsBar = fDbRestructure->ProgressBarOneTable;
    if (stoppedWhileCopying || rowsBar.Position() == 0 || rowsBar.Position() >= rowsBar.Max()) return;
    stoppedWhileCopying = true;
    server_.Stop();
  });
  watch.start(10);
  std::string shown;
  ModalAnswerer answers({CloseErrorWindow(shown)});

  RunAutomaticStart();

  // The watch is stopped so it cannot touch the server during the second run.
  watch.stop();
  ASSERT_TRUE(stoppedWhileCopying);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "fErrDisp");
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_FALSE(fDbRestructure->Busy);
  EXPECT_FALSE(fDbRestructure->Visible());
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  // After the failure the old database holds the same rows and its old structure, while
  // New/abc_New.FDB still holds the new one.
  EXPECT_EQ(CustomerRows(Local("abc.FDB")), rows);
  EXPECT_FALSE(HasNewStructure(Local("abc.FDB")));
  EXPECT_TRUE(HasNewStructure(Local("New/abc_New.FDB")));
  // No working copy or restructuring state file is left, and Old is empty, so everything was put
  // back.
  EXPECT_FALSE(std::filesystem::exists(Local("abc_Ing.FDB")));
  EXPECT_FALSE(std::filesystem::exists(Local("abc_Restructure.ini")));
  EXPECT_TRUE(std::filesystem::is_empty(Local("Old")));

  // The next run restarts the server and starts from fresh windows, with no box answered.
  server_.Start();
  NewStart();
  ModalAnswerer none;

  RunAutomaticStart();

  EXPECT_TRUE(none.Seen().empty());
  auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, kAutoLogin);
  EXPECT_EQ(started->database, "opened");
  EXPECT_EQ(CustomerRows(Local("abc.FDB")), rows);
  EXPECT_TRUE(HasNewStructure(Local("abc.FDB")));
  // The restructured database must have forced writes on, read here from its monitoring table.
  EXPECT_EQ(Scalar(Local("abc.FDB"), "select mon$forced_writes from mon$database"), "1");
  // The delivered structure is used up by the completed restructuring.
  EXPECT_FALSE(std::filesystem::exists(Local("New/abc_New.FDB")));
}

// ---- The report of the run, into "dsoft_status" of the database the download reads ----

// The report's row of `database` (a connection string), its fields separated by "|", the milliseconds and the
// time only as plausible or not; "" when there is no row, and "2 rows" and so on when there are more.
std::string ReportedRow(const std::string& database) {
  // The rows are counted first: "1" returns the row, "0" gives "", and any other count gives e.g.
  // "2 rows".
  const std::string rows = Scalar(database, "select count(*) from dsoft_status");
  if (rows != "1") return rows == "0" ? "" : rows + " rows";
  // The fields are joined by "|", with a missing message as "-". The milliseconds count as
  // plausible between 0 and 120000, and the time between now minus 0.01 day (864 s) and now.
  return Scalar(database,
                "select \"端末名\" || '|' || \"フォルダー\" || '|' || \"利用者\" || '|' || \"版\" || '|' || \"結果\" || '|' || "
                "\"構造変更\" || '|' || \"ファイル数\" || '|' || \"バイト数\" || '|' || coalesce(\"メッセージ\", '-') || '|' || "
                "trim(iif(\"所要ミリ秒\" between 0 and 120000, 'ms', 'no ms')) || '|' || "
                "trim(iif(\"日時\" between current_timestamp - 0.01 and current_timestamp, 'now', 'not now')) "
                "from dsoft_status");
}

// The row this run of ZelStart reports, for the result and the rest (CP932 texts).
std::string ExpectedRow(const std::string& result, const std::string& restructuring, std::uintmax_t files,
                        std::uintmax_t bytes, const std::string& message) {
  // The host name comes first, then the fields in the order ReportedRow selects them; an empty
  // message stands as "-".
  std::string row = os::HostName();
  for (const std::string& field : {ProgramFolder(), os::LoginName(), std::string(kZelStartVersion), result, restructuring,
                                   std::to_string(files), std::to_string(bytes), message.empty() ? "-" : message}) {
    row += "|";
    row += field;
  }
  // Matches the plausibility marks that ReportedRow gives for a sound duration and time.
  row += "|ms|now";
  // Converted to UTF-8 so it compares with the isql output ReportedRow reads.
  return text::ToUtf8(row);
}

// The messages of the download log, without their date-times.
std::vector<std::string> LogMessages() {
  // Each line's trailing \r is dropped and its first 20 characters cut off; a line of 20
  // characters or fewer is kept whole.
  std::vector<std::string> messages;
  std::istringstream log(testing_support::ReadFile(Local("DownLoadFileLog.txt")));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return messages;
}

class Reported : public AutomaticStart {
 protected:
  // Adds the report's table to `database`; the case without it is the one named "no table".
  void EnableStatus(const std::string& database) { testing_support::RunZelPublish(ZELPUBLISH_PATH, database, {"--enable-status"}); }
  std::uintmax_t SourceSize(const std::string& name) { return std::filesystem::file_size(source_ + "/" + name); }
  // The log of a run that downloaded readme.txt and record_app.
  static std::vector<std::string> DownloadedBoth() {
    // The log of one whole download: its start, the start and success of each of the two files,
    // and its end.
    return {"ダウンロードを開始します。"_sj, "ダウンロード開始 readme.txt"_sj, "ダウンロード成功"_sj,
            "ダウンロード開始 record_app"_sj, "ダウンロード成功"_sj, "ダウンロード終了。"_sj};
  }
};

TEST_F(Reported, EachEndOfTheRunIsReportedOnceAndTheRunIsOtherwiseAsBefore) {
  struct Case {
    const char* what;
    std::string sql;   // spoils the published table
    // Earlier runs make the folder current, so the measured run finds nothing to download.
    int earlierRuns;   // runs in the same folder before, which bring its files up to date
    std::vector<Box> boxes;
    bool errorWindow;
    std::string result;
    int files;
    // Their sizes add up to the reported byte count; e.g. the MD5 case reads only readme.txt,
    // "read me", giving 7 bytes and 0 files.
    std::vector<std::string> read;  // the files whose bodies were read
    std::string message;            // the first failure's, as shown
  } cases[] = {
      {"updated", "", 0, {}, false, "更新"_sj, 2, {"readme.txt", "record_app"}, ""},
      {"current, the row of the run before replaced", "", 1, {}, false, "最新"_sj, 0, {}, ""},
      {"a download fails its MD5", "update dsoft set \"MD5\" = '0123456789abcdef0123456789abcdef';", 0,
       {{"エラー"_sj, kMD5Failed}, {"", kNothingUploaded}, {"", kCancelled}}, false, "失敗"_sj, 0, {"readme.txt"},
       kMD5Failed},
      {"no rows", "delete from dsoft;", 0, {{"", kNothingUploaded}, {"", kCancelled}}, false, "失敗"_sj, 0, {},
       kNothingUploaded},
      {"a download that raises", "alter table dsoft drop \"MD5\";", 0, {}, true, "失敗"_sj, 0, {},
       "列がありません\rテーブル名=dsoft\r列名=MD5"_sj},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    TestDatabase database(Attachment::Server);
    PublishApplication(database);
    EnableStatus(database.ConnectionString());
    // Each earlier run is complete: its start is awaited, its record removed, and the windows
    // recreated with the settings filled in again.
    for (int run = 0; run < c.earlierRuns; ++run) {
      ModalAnswerer none;
      RunAutomaticStart();
      ASSERT_TRUE(testing_support::WaitForStartedRecord(ProgramFolder(), 30));
      std::filesystem::remove(Local("started.txt"));
      FreeZelStartWindows();  // as a new start of ZelStart finds them
      CreateWindows(ui::Application::Instance());
      fEtcDef->EditTimer.SetText("0");
      UseServerDatabase(database);
    }
    // The table is spoiled only after the earlier runs, so they see it intact.
    if (!c.sql.empty()) database.Isql(c.sql);
    std::string shown;
    std::vector<Answer> answers(c.boxes.size(), ClickButton("OK"));
    // The error window's answer goes last, after the OKs for the boxes.
    if (c.errorWindow) answers.push_back(CloseErrorWindow(shown));
    ModalAnswerer answerer(answers);

    RunAutomaticStart();

    std::vector<Box> boxes = Boxes(answerer);
    // With the error window the answerer saw it alone, and its exception text is the reported
    // message.
    if (c.errorWindow) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(shown, c.message);
    } else {
      EXPECT_EQ(boxes, c.boxes);
    }
    // Any result but the failure result means record_app was started.
    const bool started = c.result != "失敗"_sj;
    EXPECT_EQ(testing_support::WaitForStartedRecord(ProgramFolder(), started ? 30 : 2).has_value(), started);
    if (c.result == "更新"_sj) {
      EXPECT_EQ(LogMessages(), DownloadedBoth());
    }
    std::uintmax_t bytes = 0;
    for (const std::string& name : c.read) bytes += SourceSize(name);
    // No restructuring happens here, so that field always holds the "none" value.
    EXPECT_EQ(ReportedRow(database.ConnectionString()), ExpectedRow(c.result, "なし"_sj, c.files, bytes, c.message));
  }
}

TEST_F(Reported, TheRestructuringIsReportedWithTheRunAndTheFirstFailureShown) {
  struct Case {
    const char* what;
    std::function<void()> deliver;
    int errorBoxes;
    bool errorWindow;
    std::string restructuring, result;
  } cases[] = {
      {"done", [] { DeliverCopyOfTheDatabase(); }, 0, false, "完了"_sj, "最新"_sj},
      {"its own failure, then the download and the start",
       [] {
         DeliverCopyOfTheDatabase();
         std::ofstream(Local("Old")) << "a file where the archive folder belongs";
       },
       1, false, "失敗"_sj, "最新"_sj},
      {"an error that ends the run",
       [] {
         std::filesystem::create_directory(Local("New"));
         std::ofstream(Local("New/abc_New.FDB")) << "this is no database";
       },
       0, true, "失敗"_sj, "失敗"_sj},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    UseEmbeddedDatabaseWithApplication();
    // The application is current: its time and size as published.
    std::filesystem::copy_file(source_ + "/record_app", Local("record_app"));
    std::filesystem::last_write_time(Local("record_app"), std::filesystem::last_write_time(source_ + "/record_app"));
    EnableStatus(Local("abc.FDB"));
    // Each case delivers a different kind of restructuring before the run.
    c.deliver();
    std::string shown;
    std::vector<Answer> answers(c.errorBoxes, ClickButton("OK"));
    if (c.errorWindow) answers.push_back(CloseErrorWindow(shown));
    ModalAnswerer answerer(answers);

    RunAutomaticStart();

    ASSERT_EQ(answerer.Seen().size(), static_cast<std::size_t>(c.errorBoxes + (c.errorWindow ? 1 : 0)));
    // The reported message is the error window's text if there was one, otherwise the first box's
    // text, otherwise "".
    const std::string message = c.errorWindow ? shown : c.errorBoxes ? answerer.Seen()[0].text : "";
    EXPECT_FALSE(c.errorWindow && shown.empty());
    std::optional<testing_support::StartedRecord> started =
        testing_support::WaitForStartedRecord(ProgramFolder(), c.errorWindow ? 2 : 30);
    EXPECT_EQ(started.has_value(), !c.errorWindow);
    // Embedded, the application holds the database until it ends.
    while (started && testing_support::ProcessRunning(started->pid)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReportedRow(Local("abc.FDB")), ExpectedRow(c.result, c.restructuring, 0, 0, message));
  }
}

TEST_F(Reported, AReportThatCannotBeWrittenLeavesTheRunAsBeforeWithoutAWord) {
  // Two ways a report cannot be written: the table is missing, or the user may only read dsoft.
  const struct {
    const char* what;
    bool enabled;
    bool readOnly;
  } cases[] = {
      {"no table", false, false},
      {"a user who may only read dsoft", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    TestDatabase database(Attachment::Server);
    PublishApplication(database);
    if (c.enabled) EnableStatus(database.ConnectionString());
    // A user made for this case; only in the read-only case is it granted select on dsoft and used
    // for the connection.
    testing_support::TestUser reader;
    if (c.readOnly) {
      database.Isql("grant select on dsoft to " + reader.Name() + "; commit;");
      fDatabaseDef->EditUser.SetText(reader.Name());
      fDatabaseDef->EditPassword.SetText(reader.Password());
    }
    ModalAnswerer answers;

    RunAutomaticStart();

    // The failed report shows no box; the run downloads and starts as usual.
    EXPECT_TRUE(answers.Seen().empty());
    auto started = testing_support::WaitForStartedRecord(ProgramFolder(), 30);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, kAutoLogin);
    EXPECT_EQ(LogMessages(), DownloadedBoth());
    if (c.enabled) {
      // The read-only user could not add a row, so the table stays empty.
      EXPECT_EQ(ReportedRow(database.ConnectionString()), "");
    }
  }
}

// A stop belongs to the countdown, which belongs to the process: a process of its own.
using ReportedStop = Reported;

TEST_F(ReportedStop, AConfirmedStopIsReportedAsStoppedAndTheMenuIsGivenBackAfterwards) {
  TestDatabase database(Attachment::Server);
  PublishApplication(database);
  EnableStatus(database.ConnectionString());
  // A countdown of 3 with Stop confirmed at "2/3".
  fEtcDef->EditTimer.SetText("3");
  ModalAnswerer answers({ClickButton("OK")});
  ProgressWatch watch;
  bool stopClicked = false;
  watch.OnShown([&](const Shown& shown) {
    if (shown.info != "2/3" || stopClicked) return;
    stopClicked = true;
    QTimer::singleShot(0, [] { QTest::mouseClick(&QtControl<>("fProgress", "ButtonStop"), Qt::LeftButton); });
  });
  // Once the stop has taken effect, the panel is given back: ZelStart is closed then.
  QTimer closeOnceStopped;
  // Closes ZelStart once the stop took effect: the progress window is hidden and the panel is
  // enabled again.
  QObject::connect(&closeOnceStopped, &QTimer::timeout, [&] {
    if (stopClicked && !fProgress->Visible() && QtControl<>("fMain", "ButtonTestDownload").isEnabled()) fMain->Close();
  });
  closeOnceStopped.start(10);

  RunAutomaticStart();

  EXPECT_EQ(Boxes(answers), (std::vector<Box>{{"確認！"_sj, "処理を中止しますか"_sj}}));
  EXPECT_FALSE(std::filesystem::exists(Local("DownLoadFileLog.txt")));
  EXPECT_FALSE(testing_support::ReadStartedRecord(ProgramFolder()));
  // The main connection is closed once the stop has been reported.
  EXPECT_FALSE(fCommon->ZConnectionMain.Connected());
  // A confirmed stop is reported as stopped, with no restructuring, 0 files, 0 bytes and no
  // message.
  EXPECT_EQ(ReportedRow(database.ConnectionString()), ExpectedRow("中止"_sj, "なし"_sj, 0, 0, ""));
}

}  // namespace

// ZelStart started with an argument, as ZelConf starts it: the menu, whose ButtonTestAuto runs the sequence.
int main(int argc, char** argv) {
  // Offscreen rendering needs no display; the 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // gtest takes its own flags out of argv first, so ZelStart sees only what is left.
  testing::InitGoogleTest(&argc, argv);
  std::vector<char*> arguments(argv, argv + argc);
  // A writable array, so its address is a valid char* that lives for the whole of main.
  char menuArgument[] = "this_is_auto_start";
  arguments.push_back(menuArgument);
  int count = static_cast<int>(arguments.size());
  // The application lives until RUN_ALL_TESTS returns, so every test creates its windows under it.
  ui::Application application(count, arguments.data(), "ZelStart");
  return RUN_ALL_TESTS();
}
