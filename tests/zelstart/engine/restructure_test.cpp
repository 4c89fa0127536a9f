// The restructuring engine without any window: what it reports to its events while it carries a database into a
// delivered structure, a failure of its own reported, not raised, and a disk that is or becomes full.
#include "zelstart/engine/restructure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/small_disk.h"
#include "tests/support/unix_path.h"
#include "zelstart/engine/restructureplan.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Server;

// A path below the test's folder, with the separator the engine splits paths at.
std::string Native(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', os::HostPaths().separator);
  return relative;
}

class RestructureEngineTest : public ::testing::Test {
 protected:
  RestructureEngineTest() {
    fs::remove_all(folder_);
    fs::create_directories(folder_ + Native("/New"));
  }
  ~RestructureEngineTest() override { fs::remove_all(folder_); }

  static void Create(const std::string& path, const std::string& script) {
    testing_support::IsqlResult made = testing_support::RunIsql(
        "", "create database '" + testing_support::ToUnixPath(path) + "' default character set UTF8;\n" + script +
                "\ncommit;\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  // The rows of the table, as isql-fb counts them.
  static std::string Count(const std::string& path, const std::string& table) {
    testing_support::IsqlResult counted =
        testing_support::RunIsql(testing_support::ToUnixPath(path), "set list on;\nselect count(*) from " + table + ";\n");
    EXPECT_EQ(counted.exitCode, 0) << counted.output;
    std::istringstream words(counted.output);
    std::string word, last;
    while (words >> word) last = word;
    return last;
  }
  void Run() {
    RestructureEngine engine(events_);
    engine.Run(ConnectionSettings{"", DbPath(), Server().user, Server().password});
  }
  std::string DbPath() const { return folder_ + Native("/DATA.FDB"); }
  std::string NewFile() const { return folder_ + Native("/New/DATA_New.FDB"); }

  std::string folder_ = testing_support::FromUnixPath(Server().root) + Native("/restructure-engine-") +
                        std::to_string(getpid());
  testing_support::RecordedEvents events_;
};

TEST_F(RestructureEngineTest, ReportsTheTablesTheRowsAndEveryStepAndShowsNothing) {
  Create(DbPath(), "create table T (ID integer not null primary key, NAME varchar(20));\n"
                   "insert into T values (1, 'one');\ninsert into T values (2, 'two');\n");
  // The new structure brings a table the old file lacks: it has nothing to carry.
  Create(NewFile(), "create table T (ID integer not null primary key, NAME varchar(20), EXTRA integer default 9);\n"
                    "create table ADDED (ID integer);\n");
  Run();
  EXPECT_TRUE(events_.errors.empty());
  EXPECT_TRUE(events_.notices.empty());
  EXPECT_EQ(events_.tables, (std::vector<std::string>{"ADDED", "T"}));
  EXPECT_EQ(events_.rowsCarried, 2);
  EXPECT_EQ(events_.steps, (std::vector<RestructureStep>{RestructureStep::Planned, RestructureStep::Archived,
                                                         RestructureStep::Filling, RestructureStep::Filled,
                                                         RestructureStep::InPlace}));
  EXPECT_GT(events_.ticks, 0);
  EXPECT_FALSE(fs::exists(NewFile()));
  EXPECT_EQ(Count(DbPath(), "T"), "2");
  EXPECT_EQ(Count(DbPath(), "ADDED"), "0");
}

TEST_F(RestructureEngineTest, WhatItCannotDoIsAnErrorToTheEventsWithTheDatabaseLeftInPlace) {
  Create(DbPath(), "create table T (ID integer);\n");
  Create(NewFile(), "create table T (ID integer);\n");
  testing_support::WriteFile(folder_ + Native("/Old"), "a file where the archives' folder belongs");
  Run();
  EXPECT_EQ(events_.errors, std::vector<std::string>{"フォルダーが作成できません\r"_sj + folder_ + Native("/Old/")});
  EXPECT_TRUE(events_.steps.empty());
  EXPECT_TRUE(fs::exists(DbPath()));
  EXPECT_TRUE(fs::exists(NewFile()));
  EXPECT_FALSE(fs::exists(folder_ + Native("/DATA_Restructure.ini")));
}

// A row the new structure refuses ends the run; a file that another program put where the database belongs
// meanwhile keeps the archive from going back, and the message says where the database is.
TEST_F(RestructureEngineTest, AFailureThatEndsTheRunSaysWhereTheDatabaseIs) {
  Create(DbPath(), "create table T (ID integer);\ninsert into T values (1);\ninsert into T values (5);\n");
  Create(NewFile(), "create table T (ID integer check (ID < 3));\n");
  struct Case {
    const char* what;
    bool strayDatabase;
    std::string outcome;  // after the database's own message; the archive's name follows
  } cases[] = {
      {"put back", false, "\r\r元のデータベースを戻しました\rデータベース="_sj},
      {"kept from going back", true, "\r\r元のデータベースを戻せません\rデータベースの場所="_sj},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.onStep = [&](RestructureStep step) {
      if (c.strayDatabase && step == RestructureStep::Filling) testing_support::WriteFile(DbPath(), "stray");
    };
    std::string failure;
    try {
      Run();
    } catch (const text::Exception& raised) {
      failure = raised.Message();
    }
    const std::size_t outcome = failure.find(c.outcome);
    ASSERT_NE(outcome, std::string::npos) << failure;
    EXPECT_GT(outcome, 0u) << failure;  // the database's own message comes first
    const std::string place = failure.substr(outcome + c.outcome.size());
    if (c.strayDatabase) {
      EXPECT_TRUE(place.starts_with(folder_ + Native("/Old/DATA_Old_"))) << place;
      EXPECT_EQ(Count(place, "T"), "2");
    } else {
      EXPECT_EQ(place, DbPath() + "\r構造の変更は次回の起動時にもう一度行います。"_sj);
      EXPECT_EQ(Count(DbPath(), "T"), "2");
    }
    EXPECT_TRUE(fs::exists(NewFile()));
  }
}

TEST_F(RestructureEngineTest, ARemoteDatabaseIsLeftAlone) {
  Create(DbPath(), "create table T (ID integer);\n");
  Create(NewFile(), "create table T (ID integer);\n");
  RestructureEngine engine(events_);
  engine.Run(ConnectionSettings{"server", DbPath(), Server().user, Server().password});
  EXPECT_TRUE(events_.steps.empty());
  EXPECT_TRUE(events_.errors.empty());
  EXPECT_TRUE(fs::exists(NewFile()));
}

TEST_F(RestructureEngineTest, RunTellsWhatTheRunCameTo) {
  const std::string table = "create table T (ID integer);\n";
  const struct {
    const char* what;
    bool delivered;
    bool oldIsAFile;       // the archives' folder cannot be made
    const char* killedAt;  // a run of its own killed at this step first; empty for none
    const char* host;
    RestructureResult result;
  } cases[] = {
      {"nothing delivered", false, false, "", "", RestructureResult::None},
      {"a structure delivered", true, false, "", "", RestructureResult::Done},
      {"an error to the events", true, true, "", "", RestructureResult::Failed},
      {"a remote database", true, false, "", "server", RestructureResult::None},
      {"a run killed with its file filled, finished forward", true, false, "Filled", "", RestructureResult::Done},
      {"a run killed while filling, put back and run again", true, false, "Filling", "", RestructureResult::Done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_ + Native("/New"));
    Create(DbPath(), table);
    if (c.delivered) Create(NewFile(), table);
    if (c.oldIsAFile) testing_support::WriteFile(folder_ + Native("/Old"), "a file where the archives' folder belongs");
    if (*c.killedAt) {
      testing_support::ProcessResult killed = testing_support::RunProcess(
          {DBRESTRUCTURE_RUN_PATH, "", DbPath(), Server().user, Server().password, c.killedAt});
      ASSERT_TRUE(testing_support::WasKilled(killed)) << killed.output << killed.errors;
    }
    RestructureEngine engine(events_);
    EXPECT_EQ(engine.Run(ConnectionSettings{c.host, DbPath(), Server().user, Server().password}), c.result);
  }
}

// The workstation's folder on a disk of its own, which a test fills.
class RestructureOnASmallDisk : public RestructureEngineTest {
 protected:
  RestructureOnASmallDisk() {
    fs::remove_all(folder_);
    folder_ = disk_.Path() + Native("/site");
    fs::create_directories(folder_ + Native("/New"));
  }
  void SetUp() override {
    if (!disk_.Unavailable().empty()) GTEST_SKIP() << disk_.Unavailable();
  }

  // A database of `kRows` rows and a delivered structure that adds a column, so that the filled file grows by
  // about the old file's rows.
  void CreateSite() {
    Create(DbPath(), "create table T (ID integer not null primary key, NAME varchar(100));\n"
                     "set term ^;\nexecute block as declare i integer = 0; begin\n"
                     "  while (i < " + std::to_string(kRows) + ") do begin\n"
                     "    insert into T values (:i, lpad(:i, 100, 'x')); i = i + 1; end\nend^\nset term ;^\n");
    Create(NewFile(), "create table T (ID integer not null primary key, NAME varchar(100), EXTRA integer default 9);\n");
  }
  std::string IngFile() const { return folder_ + Native("/DATA_Ing.FDB"); }
  std::string PlanFile() const { return folder_ + Native("/DATA_Restructure.ini"); }
  std::string LogPath() const { return folder_ + Native("/DATA_Restructure.log"); }
  // The failure Run raised; empty when it raised none.
  std::string RunCatching() {
    try {
      Run();
    } catch (const text::Exception& failure) {
      return failure.Message();
    }
    return "";
  }
  // The original database back in its place with every row, the delivered file back in New, nothing else.
  void ExpectPutBack() {
    EXPECT_EQ(Count(DbPath(), "T"), std::to_string(kRows));
    EXPECT_TRUE(fs::exists(NewFile()));
    EXPECT_FALSE(fs::exists(IngFile()));
    EXPECT_FALSE(fs::exists(PlanFile()));
  }
  // With room again, the next start completes.
  void ExpectTheNextRunWithRoomToComplete() {
    disk_.RemoveFiller();
    events_ = testing_support::RecordedEvents();
    Run();
    EXPECT_TRUE(events_.errors.empty());
    EXPECT_EQ(Count(DbPath(), "T"), std::to_string(kRows));
    EXPECT_EQ(Count(DbPath(), "T where EXTRA = 9"), std::to_string(kRows));
    EXPECT_FALSE(fs::exists(NewFile()));
  }

  static constexpr int kRows = 30000;
  testing_support::SmallDisk disk_{64 << 20};
};

// "空き容量が足りません\rフォルダー=F\r必要=N MB\r空き=M MB": the folder and the two figures.
struct Shortage {
  std::string folder;
  long needed = -1, free = -1;
};
Shortage ParseShortage(const std::string& message) {
  Shortage shortage;
  const std::string head = "空き容量が足りません\rフォルダー="_sj;
  if (!message.starts_with(head)) return shortage;
  std::istringstream lines(message.substr(head.size()));
  std::string needed, free;
  std::getline(lines, shortage.folder, '\r');
  std::getline(lines, needed, '\r');
  std::getline(lines, free, '\r');
  const std::string neededHead = "必要="_sj, freeHead = "空き="_sj;
  if (needed.starts_with(neededHead)) shortage.needed = std::stol(needed.substr(neededHead.size()));
  if (free.starts_with(freeHead)) shortage.free = std::stol(free.substr(freeHead.size()));
  return shortage;
}

TEST_F(RestructureOnASmallDisk, TooLittleRoomIsToldBeforeAnythingMoves) {
  CreateSite();
  const std::uint64_t files = fs::file_size(DbPath()) + fs::file_size(NewFile());
  disk_.LeaveFree(files);  // room for the rows once, not with the margin
  const std::uint64_t free = disk_.FreeBytes();
  Run();
  ASSERT_EQ(events_.errors.size(), 1u);
  const Shortage shortage = ParseShortage(events_.errors[0]);
  EXPECT_EQ(shortage.folder, folder_ + Native("/")) << events_.errors[0];
  EXPECT_GE(shortage.needed * (1 << 20), static_cast<long>(files));
  EXPECT_LE(shortage.free * (1 << 20), static_cast<long>(free));
  EXPECT_TRUE(events_.steps.empty());
  EXPECT_EQ(Count(DbPath(), "T"), std::to_string(kRows));
  EXPECT_TRUE(fs::exists(NewFile()));
  EXPECT_FALSE(fs::exists(folder_ + Native("/Old")));
  EXPECT_FALSE(fs::exists(PlanFile()));
  EXPECT_NE(testing_support::ReadFile(LogPath()).find("構造変更中断 空き容量が足りません"_sj), std::string::npos);
  ExpectTheNextRunWithRoomToComplete();
}

TEST_F(RestructureOnASmallDisk, ADiskThatFillsDuringTheCopyGetsTheDatabaseBackAndSaysSo) {
  CreateSite();
  events_.onStep = [this](RestructureStep step) {
    if (step == RestructureStep::Filling) disk_.LeaveFree(0);
  };
  const std::string failure = RunCatching();
  // The database's own failure, naming the file it could not write, then what became of the database.
  EXPECT_NE(failure.find(IngFile()), std::string::npos) << failure;
  EXPECT_TRUE(failure.ends_with("\r\r元のデータベースを戻しました\rデータベース="_sj + DbPath() +
                                "\r構造の変更は次回の起動時にもう一度行います。"_sj))
      << failure;
  ExpectPutBack();
  // The room the plan took is enough for the log's line: it records both.
  const std::string log = testing_support::ReadFile(LogPath());
  EXPECT_NE(log.find("構造変更中断 "_sj), std::string::npos) << log;
  EXPECT_NE(log.find("元のデータベースを戻しました データベース="_sj + DbPath()), std::string::npos) << log;
  EXPECT_TRUE(events_.notices.empty());
  ExpectTheNextRunWithRoomToComplete();
}

// A run killed while it filled the file, its disk full before the next start: whatever the way back had done
// before the kill, the next start finishes it without room, and says that there is none for another try.
TEST_F(RestructureOnASmallDisk, AKillDuringThePutBackOnAFullDiskIsRecoveredByTheNextStart) {
  struct Case {
    const char* what;
    bool archiveBack, deliveredBack;
  } cases[] = {{"nothing back", false, false}, {"archive back", true, false}, {"both back", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    fs::create_directories(folder_ + Native("/New"));
    disk_.RemoveFiller();
    CreateSite();
    testing_support::ChildProcess run({DBRESTRUCTURE_RUN_PATH, "", DbPath(), Server().user, Server().password, "1"});
    ASSERT_TRUE(testing_support::WasKilled(run.Wait()));
    RestructurePlan plan(PlanFile());
    ASSERT_TRUE(plan.Step() && *plan.Step() == RestructureStep::Filling);
    const RestructureNames recorded = plan.Files(RestructureNames{});
    if (c.archiveBack) fs::rename(recorded.OldFile, DbPath());
    if (c.deliveredBack) fs::rename(IngFile(), NewFile());
    disk_.LeaveFree(0);

    events_ = testing_support::RecordedEvents();
    Run();
    ExpectPutBack();
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_EQ(ParseShortage(events_.errors[0]).folder, folder_ + Native("/")) << events_.errors[0];
    ExpectTheNextRunWithRoomToComplete();
  }
}

// Killed once the filled file was complete: the next start puts it in place on a full disk too.
TEST_F(RestructureOnASmallDisk, AKillAfterTheFillIsFinishedForwardOnAFullDisk) {
  CreateSite();
  testing_support::ChildProcess run({DBRESTRUCTURE_RUN_PATH, "", DbPath(), Server().user, Server().password, "Filled"});
  ASSERT_TRUE(testing_support::WasKilled(run.Wait()));
  disk_.LeaveFree(0);
  Run();
  EXPECT_TRUE(events_.errors.empty());
  EXPECT_EQ(Count(DbPath(), "T where EXTRA = 9"), std::to_string(kRows));
  EXPECT_FALSE(fs::exists(IngFile()));
  EXPECT_FALSE(fs::exists(PlanFile()));
}

}  // namespace
