// The restructuring engine without any window: what it reports to its events while it carries a database into a
// delivered structure, and a failure of its own reported, not raised.
#include "zelstart/engine/restructure.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Server;

class RestructureEngineTest : public ::testing::Test {
 protected:
  RestructureEngineTest() {
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/New");
  }
  ~RestructureEngineTest() override { fs::remove_all(folder_); }

  static void Create(const std::string& path, const std::string& script) {
    testing_support::IsqlResult made = testing_support::RunIsql(
        "", "create database '" + path + "' default character set UTF8;\n" + script + "\ncommit;\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  // The rows of the table, as isql-fb counts them.
  static std::string Count(const std::string& path, const std::string& table) {
    testing_support::IsqlResult counted = testing_support::RunIsql(path, "set list on;\nselect count(*) from " + table + ";\n");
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
  std::string DbPath() const { return folder_ + "/DATA.FDB"; }
  std::string NewFile() const { return folder_ + "/New/DATA_New.FDB"; }

  std::string folder_ = Server().root + "/restructure-engine-" + std::to_string(getpid());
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
  testing_support::WriteFile(folder_ + "/Old", "a file where the archives' folder belongs");
  Run();
  EXPECT_EQ(events_.errors, std::vector<std::string>{"フォルダーが作成できません\r"_sj + folder_ + "/Old/"});
  EXPECT_TRUE(events_.steps.empty());
  EXPECT_TRUE(fs::exists(DbPath()));
  EXPECT_TRUE(fs::exists(NewFile()));
  EXPECT_FALSE(fs::exists(folder_ + "/DATA_Restructure.ini"));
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
    fs::create_directories(folder_ + "/New");
    Create(DbPath(), table);
    if (c.delivered) Create(NewFile(), table);
    if (c.oldIsAFile) testing_support::WriteFile(folder_ + "/Old", "a file where the archives' folder belongs");
    if (*c.killedAt) {
      testing_support::ProcessResult killed = testing_support::RunProcess(
          {DBRESTRUCTURE_RUN_PATH, "", DbPath(), Server().user, Server().password, c.killedAt});
      ASSERT_EQ(killed.signal, SIGKILL) << killed.output << killed.errors;
    }
    RestructureEngine engine(events_);
    EXPECT_EQ(engine.Run(ConnectionSettings{c.host, DbPath(), Server().user, Server().password}), c.result);
  }
}

}  // namespace
