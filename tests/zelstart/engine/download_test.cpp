// The download engine without any window, on the private server: what it reports to its events, the log it
// writes, and the failures it raises.
#include "zelstart/engine/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/text/sjis.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "zelpublish/publish.h"
#include "zelstart/engine/failure.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kStart = "ダウンロードを開始します。"_sj;
const std::string kEnd = "ダウンロード終了。"_sj;
const std::string kSuccess = "ダウンロード成功"_sj;
std::string Starting(const std::string& name) { return "ダウンロード開始 "_sj + name; }

// A message as the log holds it, on one line.
std::string ReplaceBreaks(std::string message) {
  for (char& c : message) {
    if (c == '\r') c = ' ';
  }
  return message;
}

std::string ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

TEST(DownloadEngine, SetModeOneSelectsTheSoftwareTableBesideTheProgram) {
  testing_support::RecordedEvents events;
  db::Connection connection;
  DownloadEngine download(connection, events);
  download.LastFilePath = "kept";
  download.SubFolder = "elsewhere";
  download.SetMode(1);
  EXPECT_EQ(download.TableName, "dsoft");
  EXPECT_EQ(download.SubFolder, "");
  EXPECT_EQ(download.LastFilePath, "kept");
  EXPECT_EQ(download.LocalFolder(), ProgramFolder());
  EXPECT_EQ(DownloadLog(download.LocalFolder(), events).Path(), ProgramFolder() + "DownLoadFileLog.txt");
  download.SubFolder = "sub";
  EXPECT_EQ(download.LocalFolder(), ProgramFolder() + "sub/");
}

TEST(DownloadLog, AppendsEachLineWithItsTimeOnOneLineAndSaysOnceWhenLinesCannotBeWritten) {
  testing_support::TempDir folder;
  testing_support::RecordedEvents events;
  DownloadLog log(folder.Path() + "/", events);
  log.Write("ダウンロード成功"_sj);
  log.Write("two\rlines");
  const std::string written = ReadFile(log.Path());
  // "yyyy/mm/dd hh:nn:ss", a blank, the message, CR LF.
  const std::string first = " "_sj + "ダウンロード成功"_sj + "\r\n";
  ASSERT_EQ(written.size(), 19 + first.size() + 19 + std::string(" two lines\r\n").size());
  EXPECT_EQ(written.substr(19, first.size()), first);
  EXPECT_TRUE(written.ends_with(" two lines\r\n"));
  EXPECT_TRUE(events.notices.empty());

  DownloadLog missing(folder.Path() + "/missing/", events);
  missing.Write("x");
  missing.Write("y");
  missing.Delete();
  EXPECT_EQ(events.notices, std::vector<std::string>{"出力ファイルを開けません\r"_sj + folder.Path() +
                                                     "/missing/DownLoadFileLog.txt\r" + std::strerror(ENOENT)});
  EXPECT_FALSE(fs::exists(folder.Path() + "/missing"));
  EXPECT_TRUE(events.errors.empty());
}

class DownloadEngineTest : public ::testing::Test {
 protected:
  DownloadEngineTest() {
    PrepareDownloadConnection(connection_);
    database_.Configure(connection_);
    connection_.Connect();
    download_.SetMode(1);
    download_.SubFolder = "download_test.files." + std::to_string(getpid());
    download_.PauseMilliseconds = 0;
    fs::remove_all(Folder());
    fs::create_directories(Folder() + "sources");
  }
  ~DownloadEngineTest() override {
    connection_.Disconnect();
    fs::remove_all(Folder());
  }

  std::string Folder() const { return download_.LocalFolder(); }
  std::string Source(const std::string& name, const std::string& bytes) const {
    WriteFile(Folder() + "sources/" + name, bytes);
    return Folder() + "sources/" + name;
  }
  void Publish(const std::vector<std::string>& paths) {
    publish::EnsureDistributionTable(connection_);
    publish::PublishFiles(connection_, paths, std::nullopt);
    connection_.Commit();
  }
  // The messages of the log, without their date-times.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(ReadFile(Folder() + "DownLoadFileLog.txt"));
    for (std::string line; std::getline(lines, line, '\n');) {
      EXPECT_TRUE(line.ends_with('\r')) << line;
      messages.push_back(line.substr(20, line.size() - 21));
    }
    return messages;
  }

  testing_support::TestDatabase database_{testing_support::Attachment::Server};
  db::Connection connection_;
  testing_support::RecordedEvents events_;
  DownloadEngine download_{connection_, events_};
};

TEST_F(DownloadEngineTest, WritesAFileReportingItsBytesAndTicksAndShowsNothing) {
  const std::string bytes(300000, 'x');
  Publish({Source("a.bin", bytes)});
  download_.DownloadAll();
  EXPECT_EQ(ReadFile(Folder() + "a.bin"), bytes);
  EXPECT_EQ(download_.LastFilePath, Folder() + "a.bin");
  EXPECT_EQ(events_.files, std::vector<std::string>{"a.bin"});
  EXPECT_EQ(events_.lastWritten, bytes.size());
  EXPECT_EQ(events_.finishedFiles, 1);
  EXPECT_GT(events_.ticks, 0);
  EXPECT_TRUE(events_.errors.empty());
  EXPECT_TRUE(events_.notices.empty());
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.bin"), kSuccess, kEnd}));
}

TEST_F(DownloadEngineTest, AnEmptyTableAfterADownloadLeavesNoProgramToStartAndEndsTheLog) {
  Publish({Source("a.bin", "abc")});
  download_.DownloadAll();
  ASSERT_EQ(download_.LastFilePath, Folder() + "a.bin");
  database_.Isql("delete from dsoft;");
  download_.DownloadAll();
  EXPECT_EQ(download_.LastFilePath, "");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, kEnd}));
}

TEST_F(DownloadEngineTest, ARefusedRowIsAnErrorToTheEventsAndALogLine) {
  Publish({Source("a.bin", "abc")});
  database_.Isql("update dsoft set \"ファイルサイズ\" = -1;");
  download_.DownloadAll();
  const std::string refusal = "列の値が負です\rテーブル名=dsoft\rファイル名=a.bin\r列名=ファイルサイズ"_sj;
  EXPECT_EQ(events_.errors, std::vector<std::string>{refusal});
  EXPECT_EQ(download_.LastFilePath, "");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, "列の値が負です テーブル名=dsoft ファイル名=a.bin 列名=ファイルサイズ"_sj, kEnd}));
  EXPECT_FALSE(fs::exists(Folder() + "a.bin"));
}

TEST_F(DownloadEngineTest, AMissingColumnIsAFailureNamingTheTableAndTheColumn) {
  struct Case {
    const char* sql;
    std::string message;
    bool started;  // the column is read only once a file is downloaded
  } cases[] = {
      {"alter table dsoft drop \"MD5\";", "列がありません\rテーブル名=dsoft\r列名=MD5"_sj, true},
      {"alter table dsoft drop \"ファイル本体\";", "列がありません\rテーブル名=dsoft\r列名=ファイル本体"_sj, true},
      {"alter table dsoft drop \"ファイル日時\";", "列がありません\rテーブル名=dsoft\r列名=ファイル日時"_sj, false},
  };
  Publish({Source("a.bin", "abc")});
  connection_.Disconnect();  // the table changes under it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    testing_support::TestDatabase database(testing_support::Attachment::Server);
    db::Connection connection;
    PrepareDownloadConnection(connection);
    database.Configure(connection);
    connection.Connect();
    publish::EnsureDistributionTable(connection);
    publish::PublishFiles(connection, {Folder() + "sources/a.bin"}, std::nullopt);
    connection.Commit();
    connection.Disconnect();
    database.Isql(c.sql);
    connection.Connect();
    DownloadEngine download(connection, events_);
    download.SetMode(1);
    download.SubFolder = download_.SubFolder;
    download.PauseMilliseconds = 0;
    try {
      download.DownloadAll();
      ADD_FAILURE() << "no failure";
    } catch (const EngineFailure& failure) {
      EXPECT_EQ(failure.Message(), c.message);
    }
    std::vector<std::string> expected = {kStart, "ダウンロード中断 "_sj + ReplaceBreaks(c.message)};
    if (c.started) expected.insert(expected.begin() + 1, Starting("a.bin"));
    EXPECT_EQ(LogMessages(), expected);
    EXPECT_FALSE(fs::exists(Folder() + "a.bin"));
    connection.Disconnect();
  }
  connection_.Connect();
}

// The program's folder on a small disk that holds the last version of a file: the new version is refused before
// its temporary file is begun, and a log that cannot be written either is told once.
TEST_F(DownloadEngineTest, AFileWithoutRoomIsRefusedBeforeItsTemporaryFile) {
  testing_support::SmallDisk disk(8 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  Publish({Source("a.bin", std::string(1 << 20, 'x'))});
  const std::string link = Folder().substr(0, Folder().size() - 1);
  fs::remove_all(link);
  fs::create_directory_symlink(disk.Path(), link);
  WriteFile(Folder() + "a.bin", "old");
  struct Case {
    const char* what;
    std::uint64_t left;
    bool logWritten;
  } cases[] = {{"no room at all", 0, false}, {"room for the log", 64 << 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_ = testing_support::RecordedEvents();
    disk.LeaveFree(c.left);
    download_.DownloadAll();
    EXPECT_EQ(ReadFile(Folder() + "a.bin"), "old");
    EXPECT_EQ(download_.LastFilePath, "");
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_TRUE(events_.errors[0].starts_with("空き容量が足りません\rフォルダー="_sj + Folder() + "\r必要=1 MB\r空き="_sj))
        << events_.errors[0];
    EXPECT_TRUE(events_.files.empty());
    for (const auto& entry : fs::directory_iterator(disk.Path())) {
      EXPECT_FALSE(entry.path().string().ends_with(".zeldown")) << entry.path();
    }
    if (c.logWritten) {
      EXPECT_TRUE(events_.notices.empty());
      EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.bin"), ReplaceBreaks(events_.errors[0]), kEnd}));
    } else {
      ASSERT_EQ(events_.notices.size(), 1u);
      EXPECT_TRUE(events_.notices[0].starts_with("出力ファイルを開けません\r"_sj + Folder() + "DownLoadFileLog.txt\r"))
          << events_.notices[0];
    }
  }
  fs::remove(link);
}

}  // namespace
