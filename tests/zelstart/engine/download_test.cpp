// The download engine without any window, on the private server: what it reports to its events, the log it
// writes, and the failures it raises.
#include "zelstart/engine/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/os/path.h"
#include "platform/text/datetime.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"
#include "zelpublish/publish.h"
#include "zelstart/engine/failure.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/localfile.h"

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

// The program's folder as the system tells it, and the separator the engine writes after a folder.
#ifdef _WIN32
std::string ProgramFolder() { return fs::path(_pgmptr).parent_path().string() + "\\"; }
#else
std::string ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string() + "/"; }
#endif
const std::string kSeparator(1, os::HostPaths().separator);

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
  EXPECT_EQ(download.LocalFolder(), ProgramFolder() + "sub" + kSeparator);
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

  DownloadLog missing(folder.Path() + "/missing" + kSeparator, events);
  missing.Write("x");
  missing.Write("y");
  missing.Delete();
  ASSERT_EQ(events.notices.size(), 1u);
  // The system's reason follows, in its own words.
  const std::string said = "出力ファイルを開けません\r"_sj + folder.Path() + "/missing" + kSeparator + "DownLoadFileLog.txt\r";
  EXPECT_TRUE(events.notices[0].starts_with(said)) << events.notices[0];
  EXPECT_GT(events.notices[0].size(), said.size());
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
    WriteFile(Folder() + "sources" + kSeparator + name, bytes);
    return Folder() + "sources" + kSeparator + name;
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
  EXPECT_EQ(events_.lastRead, bytes.size());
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
    publish::PublishFiles(connection, {Folder() + "sources" + kSeparator + "a.bin"}, std::nullopt);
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

// The next download learns the MD5 of a file it wrote from the file itself, without reading its bytes, for as long
// as the file is as it was written.
TEST_F(DownloadEngineTest, ADownloadedFileTellsItsMD5UntilItIsWrittenAgain) {
  Publish({Source("a.bin", "abc")});
  if (const std::string unavailable = testing_support::ContentTagsUnavailable(Folder()); !unavailable.empty()) {
    GTEST_SKIP() << unavailable;
  }
  download_.DownloadAll();
  const std::string path = Folder() + "a.bin";
  const fs::file_time_type written = fs::last_write_time(path);
  WriteFile(path, "xyz");
  fs::last_write_time(path, written);
  EXPECT_EQ(LocalFileMD5(path), MD5OfBuffer("abc", 3));
  WriteFile(path, "xyz");
  EXPECT_EQ(LocalFileMD5(path), MD5OfBuffer("xyz", 3));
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

// Bytes that compress as a program file does: runs of a few symbols among random ones.
std::string ProgramLikeBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 4 == 0 ? random() : random() % 8);
  return bytes;
}

// The version after `bytes`: some bytes changed in place and a block inserted.
std::string NextVersion(std::string bytes, unsigned seed) {
  for (std::size_t at = seed * 100; at < bytes.size(); at += bytes.size() / 5) bytes.replace(at, 4, "v" + std::to_string(seed));
  bytes.insert(bytes.size() / 2, ProgramLikeBytes(3000, seed));
  return bytes;
}

// A file of four versions, the last one published, with patches between them made by the zstd command line into
// a table "dsoft_patch" of the documented form.
class PatchedDownloadTest : public DownloadEngineTest {
 protected:
  PatchedDownloadTest() {
    versions_.push_back(ProgramLikeBytes(400000, 1));
    for (unsigned v = 1; v < 4; ++v) versions_.push_back(NextVersion(versions_.back(), v));
    for (std::size_t v = 0; v < versions_.size(); ++v) md5s_.push_back(MD5OfBuffer(versions_[v].data(), static_cast<int>(versions_[v].size())));
    Publish({Source("a.bin", versions_.back())});
    database_.Isql(
        "create table dsoft_patch (\"ファイル名\" varchar(255) not null, \"元MD5\" varchar(32) not null, "
        "\"MD5\" varchar(32) not null, \"パッチサイズ\" integer not null, \"パッチ本体\" blob sub_type 0 not null, "
        "primary key (\"ファイル名\", \"元MD5\", \"MD5\"));");
  }

  // The patch from version `from` (-1: no file) to version `to`, as the command line makes it.
  std::string MadePatch(int from, std::size_t to) { return MadePatch(from, versions_[to]); }
  // The patch from version `from` (-1: no file) to the bytes `to`.
  std::string MadePatch(int from, const std::string& to) {
    const std::string dir = Folder() + "sources" + kSeparator;
    WriteFile(dir + "to", to);
    std::string command = "zstd -q -f --long=31 ";
    if (from >= 0) {
      WriteFile(dir + "from", versions_[from]);
      command += "--patch-from=" + dir + "from ";
    }
    const auto made = testing_support::RunProcess({"/bin/sh", "-c", command + dir + "to -o " + dir + "patch"});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return ReadFile(dir + "patch");
  }
  // Stores a patch row; its size is the body's unless given.
  void StorePatch(const std::string& baseMD5, const std::string& md5, const std::string& body,
                  std::optional<std::int64_t> size = std::nullopt) {
    db::Query table(connection_);
    table.RequestLive = true;
    table.SetSQL("SELECT * FROM dsoft_patch WHERE 1 = 0");
    table.Open();
    table.Append();
    table.FieldByName("ファイル名"_sj).SetAsString("a.bin");
    table.FieldByName("元MD5"_sj).SetAsString(baseMD5);
    table.FieldByName("MD5").SetAsString(md5);
    table.FieldByName("パッチサイズ"_sj).SetValue(size.value_or(static_cast<std::int64_t>(body.size())));
    table.FieldByName("パッチ本体"_sj).SetValue(db::Bytes{body});
    table.Post();
    connection_.Commit();
  }
  void StorePatch(int from, std::size_t to) { StorePatch(from < 0 ? "" : md5s_[from], md5s_[to], MadePatch(from, to)); }
  std::string Applied(std::int64_t cost) const {
    return "差分適用 a.bin "_sj + std::to_string(cost) + "/" + std::to_string(versions_.back().size());
  }
  // The local file at version `v`, older than the row.
  void WriteLocal(std::size_t v) {
    WriteFile(Folder() + "a.bin", versions_[v]);
    SetFileDateTime(Folder() + "a.bin", text::EncodeDateTime({2001, 2, 3, 4, 5, 6}));
  }
  // After a run: the file is the last version, and nothing but it, its log and the sources lie in the folder.
  void ExpectTheLastVersionAlone() {
    EXPECT_TRUE(ReadFile(Folder() + "a.bin") == versions_.back());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DownLoadFileLog.txt", "a.bin", "sources"}));
    EXPECT_EQ(download_.LastFilePath, Folder() + "a.bin");
    EXPECT_TRUE(events_.errors.empty());
  }

  std::vector<std::string> versions_, md5s_;
};

TEST_F(PatchedDownloadTest, AChainOfThreeIsWalkedAndItsBytesAreWhatTravels) {
  StorePatch(0, 1);
  StorePatch(1, 2);
  StorePatch(2, 3);
  std::int64_t cost = 0;
  for (const char* step : {"0", "1", "2"}) {
    cost += std::stoll(database_.Scalar(std::string("select \"パッチサイズ\" from dsoft_patch where \"MD5\" = '") +
                                        md5s_[std::stoi(step) + 1] + "'"));
  }
  ASSERT_LT(cost * 10, static_cast<std::int64_t>(versions_.back().size()));
  WriteLocal(0);
  download_.DownloadAll();
  ExpectTheLastVersionAlone();
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.bin"), Applied(cost), kSuccess, kEnd}));
  EXPECT_EQ(events_.lastRead, static_cast<std::uint64_t>(cost));
  EXPECT_EQ(download_.BytesRead, static_cast<std::uint64_t>(cost));
  EXPECT_EQ(download_.FilesWritten, 1);
}

TEST_F(PatchedDownloadTest, TheChainTakenIsTheCheapestThatLeadsFromWhatTheWorkstationHas) {
  struct Case {
    const char* what;
    int local;                   // the version the workstation holds; -1 for none
    std::optional<std::int64_t> cost;  // of the chain taken; none: the whole body comes
  } cases[] = {
      {"two steps are cheaper than one dear step", 1, 20000},
      {"no local file starts at the whole file compressed", -1, 300000},
      {"a local file without a chain starts there too", 0, 300000},
  };
  // Sizes above the bodies', which are read only as far as their rows say.
  StorePatch(md5s_[1], md5s_[2], MadePatch(1, 2), 10000);
  StorePatch(md5s_[2], md5s_[3], MadePatch(2, 3), 10000);
  StorePatch(md5s_[1], md5s_[3], MadePatch(1, 3), 25000);
  StorePatch("", md5s_[3], MadePatch(-1, 3), 300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Folder() + "a.bin");
    if (c.local >= 0) WriteLocal(c.local);
    download_.DownloadAll();
    ExpectTheLastVersionAlone();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.bin"), Applied(*c.cost), kSuccess, kEnd}));
  }
}

TEST_F(PatchedDownloadTest, WithoutAChainCheaperThanTheFileTheWholeBodyComesAndTheLogIsAsEver) {
  struct Case {
    const char* what;
    std::string baseMD5;
    std::int64_t size;
  } cases[] = {
      {"no chain from the local file and no whole file compressed", md5s_[1], 1000},
      {"a chain as dear as the file", md5s_[0], static_cast<std::int64_t>(versions_.back().size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database_.Isql("delete from dsoft_patch;");
    StorePatch(c.baseMD5, md5s_[3], "not a frame: never read", c.size);
    WriteLocal(0);
    download_.DownloadAll();
    ExpectTheLastVersionAlone();
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.bin"), kSuccess, kEnd}));
    EXPECT_EQ(events_.lastRead, versions_.back().size());
  }
}

// Whatever goes wrong with a chain, the whole body comes in the same run and the file is right.
TEST_F(PatchedDownloadTest, AChainThatFailsGivesWayToTheWholeBody) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;  // the start of the log's reason
    bool needsTag = false;  // shows nothing where the file system keeps no tag
  } cases[] = {
      {"a corrupt frame",
       [&] {
         std::string patch = MadePatch(0, 3);
         for (std::size_t at = patch.size() / 2; at < patch.size() / 2 + 8; ++at) patch[at] = static_cast<char>(~patch[at]);
         StorePatch(md5s_[0], md5s_[3], patch);
       },
       "差分を展開できません: "_sj},
      {"a patch whose result has another MD5",
       [&] {
         std::string other = versions_[3];
         other[other.size() / 2] = static_cast<char>(~other[other.size() / 2]);
         StorePatch(md5s_[0], md5s_[3], MadePatch(0, other));
       },
       "差分の結果のMD5が一致しません"_sj},
      {"a last patch whose result has another size than the row's",
       [&] { StorePatch(md5s_[0], md5s_[3], MadePatch(0, 2)); },
       "差分の結果のサイズが一致しません: "_sj + std::to_string(versions_[2].size()) + "/" +
           std::to_string(versions_[3].size())},
      {"a local file changed after its MD5 was taken",
       [&] {
         StorePatch(0, 3);
         events_.onFileStarted = [&](const std::string&) {
           if (events_.files.size() == 1) WriteFile(Folder() + "a.bin", versions_[1]);
         };
       },
       ""},
      {"a local file changed in place under the MD5 its download left",
       [&] {
         StorePatch(0, 3);
         const std::string path = Folder() + "a.bin";
         TagFileMD5(path, md5s_[0]);
         const fs::file_time_type written = fs::last_write_time(path);
         std::string changed = versions_[0];
         changed.replace(changed.size() / 3, 5, "xxxxx");
         WriteFile(path, changed);
         fs::last_write_time(path, written);
       },
       "", true},
      {"a patch row deleted between the lookup and the read",
       [&] {
         StorePatch(0, 3);
         events_.onFileStarted = [&](const std::string&) {
           if (events_.files.size() == 1) database_.Isql("delete from dsoft_patch;");
         };
       },
       "差分の行がありません"_sj},
  };
  const bool tagsKept = testing_support::ContentTagsUnavailable(Folder()).empty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsTag && !tagsKept) continue;
    database_.Isql("delete from dsoft_patch;");
    events_ = testing_support::RecordedEvents();
    WriteLocal(0);
    c.arrange();
    download_.DownloadAll();
    ExpectTheLastVersionAlone();
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], kStart);
    EXPECT_EQ(log[1], Starting("a.bin"));
    EXPECT_TRUE(log[2].starts_with("差分適用失敗 a.bin "_sj + c.reason)) << text::ToUtf8(log[2]);
    EXPECT_EQ(log[3], kSuccess);
    EXPECT_EQ(log[4], kEnd);
    EXPECT_EQ(events_.files, (std::vector<std::string>{"a.bin", "a.bin"}));
    EXPECT_EQ(events_.lastRead, versions_.back().size());
  }
}

// A frame of 1.5 GiB of zeros that says so in its header, some 50 KiB, as the command line makes it from a
// sparse file.
constexpr std::uint64_t kBombSize = std::uint64_t{3} << 29;
std::string ZeroBomb() {
  testing_support::TempDir dir;
  WriteFile(dir.File("zeros"), "");
  fs::resize_file(dir.File("zeros"), kBombSize);
  const auto made = testing_support::RunProcess({"/usr/bin/zstd", "-q", "-1", dir.File("zeros"), "-o", dir.File("bomb")});
  EXPECT_EQ(made.exitCode, 0) << made.errors;
  return ReadFile(dir.File("bomb"));
}

// The folder on a small disk of its own, forty times the file, as a workstation's may be, watched as the download
// reads: no file in it may grow beyond what a file in the middle of a chain may be, twice the row. The folder is
// one of the disk's, so that the disk's filler lies outside it.
class SmallDiskPatchTest : public PatchedDownloadTest {
 protected:
  void SetUp() override {
    if (!disk_.Unavailable().empty()) GTEST_SKIP() << disk_.Unavailable();
    const std::string link = Folder().substr(0, Folder().size() - 1);
    fs::remove_all(link);
    fs::create_directory(disk_.Path() + "/station");
    fs::create_directory_symlink(disk_.Path() + "/station", link);
    fs::create_directory(Folder() + "sources");
    events_.onFileRead = [this](std::uint64_t) { LookAtTheFolder(); };
  }
  void LookAtTheFolder() {
    for (const auto& entry : fs::directory_iterator(Folder())) {
      if (entry.is_regular_file()) largest_ = std::max<std::uint64_t>(largest_, entry.file_size());
    }
  }
  std::uint64_t Bound() const { return 2 * versions_.back().size(); }

  testing_support::SmallDisk disk_{16 << 20};
  std::uint64_t largest_ = 0;
};

// A chain that would write more than its row allows, or read more than its rows say, fails at that link before it
// writes or reads more; the whole body comes in the same run.
TEST_F(SmallDiskPatchTest, AChainThatWouldOverrunItsBoundsFailsAtOnceAndTheWholeBodyComes) {
  const std::string bomb = ZeroBomb(), declared = std::to_string(kBombSize);
  const std::string rowSize = std::to_string(versions_.back().size());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;  // the start of the log's reason
  } cases[] = {
      {"a last link that declares 1.5 GiB", [&] { StorePatch(md5s_[0], md5s_[3], bomb); },
       "差分の結果のサイズが一致しません: "_sj + declared + "/" + rowSize},
      {"a link in the middle that declares 1.5 GiB",
       [&] {
         StorePatch(md5s_[0], md5s_[1], bomb);
         StorePatch(1, 3);
       },
       "差分の結果が大きすぎます: "_sj + declared + "/" + std::to_string(Bound())},
      {"a patch longer than its row says", [&] { StorePatch(md5s_[0], md5s_[3], MadePatch(0, 3), 100); },
       "差分がパッチサイズより長くなっています"_sj},
      {"a chain of two with no room for the file in the middle, room for the row",
       [&] {
         StorePatch(0, 1);
         StorePatch(1, 3);
         disk_.LeaveFree(2 * versions_.back().size());
       },
       "空き容量が足りません\r"_sj},
      {"a history of 100,000 links, the first not a frame",
       [&] {
         database_.WriteAsynchronously();
         database_.Isql(
             "set term ^;\n"
             "execute block as declare i integer = 0; begin\n"
             "  while (i < 100000) do begin\n"
             "    insert into dsoft_patch values ('a.bin', iif(:i = 0, '" + md5s_[0] + "', lpad(:i, 32, '0')),\n"
             "      iif(:i = 99999, '" + md5s_[3] + "', lpad(:i + 1, 32, '0')), 1, 'x');\n"
             "    i = :i + 1;\n"
             "  end\n"
             "end^\n"
             "set term ;^\n"
             "commit;");
       },
       "差分の形式が正しくありません"_sj},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database_.Isql("delete from dsoft_patch;");
    disk_.RemoveFiller();
    events_.errors.clear();
    largest_ = 0;
    WriteLocal(0);
    c.arrange();
    download_.DownloadAll();
    LookAtTheFolder();
    ExpectTheLastVersionAlone();
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_TRUE(log[2].starts_with("差分適用失敗 a.bin "_sj + ReplaceBreaks(c.reason))) << text::ToUtf8(log[2]);
    EXPECT_EQ(log[3], kSuccess);
    EXPECT_LE(largest_, Bound());
    EXPECT_EQ(events_.lastRead, versions_.back().size());
  }
}

}  // namespace
