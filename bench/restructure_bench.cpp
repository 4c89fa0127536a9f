// Speed of the restructuring's fill, every row committed on its own, against a pump that copies the same
// rows between copies of the same files in one transaction. Embedded files, forced writes on as delivered.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"
#include "zelstart/dbrestructure.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunIsql;

constexpr int kTables = 20;
constexpr int kRows = 10000;
// The waits the procedure keeps around its final rename (one attempt, then the pause after success).
constexpr double kFixedWaitSeconds = 3.0;

std::string TableName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "T%02d", i);
  return name;
}

// Ten columns of the usual kinds; the old file holds kRows rows in each table, the new one none.
void CreateDatabase(const std::string& path, bool withRows) {
  std::string sql = "create database '" + path + "' default character set UTF8;\n";
  for (int t = 1; t <= kTables; ++t) {
    std::string table = TableName(t);
    sql += "create table " + table +
           " (ID integer not null primary key, NAME varchar(40), CODE char(8), AMOUNT numeric(15,2), RATE double "
           "precision, QTY integer, MEMO varchar(200), CREATED timestamp, FLAG smallint, NOTE varchar(20));\n";
    if (withRows) {
      sql += "set term ^;\nexecute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
             ") do begin insert into " + table +
             " values (:i, 'name ' || :i, 'C' || mod(:i, 1000), :i * 1.25, :i / 7.0, mod(:i, 97), "
             "'a longer memo text for row ' || :i, timestamp '2024-01-01 00:00:00' + :i / 1440.0, mod(:i, 2), "
             "'note'); i = i + 1; end end^\nset term ;^\n";
    }
  }
  sql += "commit;\n";
  auto result = RunIsql("", sql);
  if (result.exitCode != 0) {
    std::fprintf(stderr, "cannot create %s:\n%s\n", path.c_str(), result.output.c_str());
    std::exit(1);
  }
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Configure(db::Connection& connection, const std::string& path) {
  connection.Database = path;
  connection.User = testing_support::Server().user;
  connection.AutoCommit = false;
  connection.TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
}

// The same rows through the same layer into a copy of the delivered file, committed once at the end.
double ReferencePump(const std::string& oldPath, const std::string& newPath) {
  auto start = std::chrono::steady_clock::now();
  db::Connection from, to;
  Configure(from, oldPath);
  Configure(to, newPath);
  from.Connect();
  to.Connect();
  db::Query source(from), destination(to);
  destination.RequestLive = true;
  for (int t = 1; t <= kTables; ++t) {
    source.SetSQL("SELECT * FROM \"" + TableName(t) + "\"");
    source.Open();
    destination.SetSQL("SELECT * FROM \"" + TableName(t) + "\"");
    destination.Open();
    for (source.First(); !source.Eof(); source.Next()) {
      destination.Append();
      CopyMatchingFields(destination, source);
      destination.Post();
    }
  }
  to.Commit();
  destination.Close();
  source.Close();
  to.Disconnect();
  from.Disconnect();
  return Seconds(start);
}

}  // namespace

int Run(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::Application application(argc, argv, "ZelStart");
  application.CreateForm(fDatabaseDef);
  application.CreateForm(fDbRestructure);

  testing_support::TempDir folder;
  const std::string oldFile = folder.File("old.fdb"), newFile = folder.File("new.fdb");
  CreateDatabase(oldFile, true);
  CreateDatabase(newFile, false);

  const std::string reference = folder.File("reference");
  fs::create_directories(reference);
  fs::copy_file(oldFile, reference + "/old.fdb");
  fs::copy_file(newFile, reference + "/new.fdb");
  const double referenceSeconds = ReferencePump(reference + "/old.fdb", reference + "/new.fdb");

  const std::string ours = folder.File("ours");
  fs::create_directories(ours + "/New");
  fs::copy_file(oldFile, ours + "/DATA.FDB");
  fs::copy_file(newFile, ours + "/New/DATA_New.FDB");
  fDatabaseDef->EditHostName.SetText("");
  fDatabaseDef->EditDatabase.SetText(ours + "/DATA.FDB");
  fDatabaseDef->EditUser.SetText(testing_support::Server().user);
  fDatabaseDef->EditPassword.SetText("");
  auto start = std::chrono::steady_clock::now();
  fDbRestructure->RunRestructure();
  const double oursTotal = Seconds(start);
  const double oursSeconds = oursTotal - kFixedWaitSeconds;
  if (!fs::exists(ours + "/DATA.FDB") || fs::exists(ours + "/New/DATA_New.FDB")) {
    std::printf("restructure: the run did not complete\n");
    return 1;
  }

  const double rows = static_cast<double>(kTables) * kRows;
  std::printf("rows: %d tables x %d\n", kTables, kRows);
  std::printf("ours: %.2f s in all, %.2f s without the %.0f s of fixed waits, each row committed\n", oursTotal,
              oursSeconds, kFixedWaitSeconds);
  std::printf("reference: %.2f s, one transaction\n", referenceSeconds);
  std::printf("rows/s (target ratio >= 0.5)\n");
  std::printf("restructure: ours %.0f, reference %.0f, ratio %.2f\n", rows / oursSeconds, rows / referenceSeconds,
              referenceSeconds / oursSeconds);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::printf("restructure: failed: %s\n", error.what());
    return 1;
  }
}
