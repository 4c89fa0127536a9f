// Speed and peak memory of the restructuring of an embedded file of 1,000,000 rows, against gbak's backup and
// restore of the same file. Each run of the restructuring is a process of its own, so its peak is its own.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/temp_dir.h"
#include "zelstart/engine/connectionsettings.h"
#include "zelstart/engine/restructure.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTables = 4;
constexpr int kSmallRows = 62500;   // per table: the run that shows how memory grows with the rows
constexpr int kLargeRows = 250000;  // per table: the run that is timed
// The first table carries a BLOB of kBlobBytes in every kBlobEvery-th row, NULL in the others.
constexpr int kBlobEvery = 10;
constexpr int kBlobBytes = 2048;
// The waits the procedure keeps around its final rename (one attempt, then the pause after success).
constexpr double kFixedWaitSeconds = 3.0;
constexpr double kKiB = 1024.0;
// The argument that makes this program one run of the restructuring in the folder that follows it.
const std::string kRunArgument = "--run";
// The line a run ends with: its seconds and its peak resident memory in KiB.
const std::string kRunReport = "ran";

// Thrown, not exit(): the temporary folder with its files goes on the way out.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MiB(long kib) { return static_cast<double>(kib) / kKiB; }

double FileMiB(const std::string& path) { return static_cast<double>(fs::file_size(path)) / kKiB / kKiB; }

std::string TableName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "T%02d", i);
  return name;
}

bool HasBlob(int table) { return table == 1; }

std::string IsqlOrFail(const std::string& database, const std::string& sql) {
  testing_support::IsqlResult result = testing_support::RunIsql(database, sql);
  if (result.exitCode != 0) Fail("isql-fb failed on " + database + ":\n" + result.output);
  return result.output;
}

// A tool of Firebird's on an embedded file, found on the PATH; its seconds.
double RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/env", tool, "-user", testing_support::Server().user};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto start = std::chrono::steady_clock::now();
  testing_support::ProcessResult result = testing_support::RunProcess(command);
  const double seconds = Seconds(start);
  if (result.exitCode != 0) Fail(tool + " " + arguments.at(0) + " failed:\n" + result.output + result.errors);
  return seconds;
}

// Ten columns of the usual kinds, a Japanese name among them; the delivered structure adds one column with a
// default. The old file holds `rows` rows in each table, the delivered one none.
void CreateDatabase(const std::string& path, int rows, bool delivered) {
  std::string structure = "create database '" + path + "' default character set UTF8;\n", fill;
  for (int t = 1; t <= kTables; ++t) {
    const std::string table = TableName(t);
    structure += "create table " + table +
                 " (ID integer not null primary key, NAME varchar(40), CODE char(8), AMOUNT numeric(15,2), RATE "
                 "double precision, QTY integer, MEMO varchar(200), CREATED timestamp, FLAG smallint, NOTE "
                 "varchar(20)" +
                 (HasBlob(t) ? ", CONTENT blob sub_type binary" : "") +
                 (delivered ? ", ADDED varchar(10) default 'new'" : "") + ");\n";
    const std::string blob = HasBlob(t) ? ", iif(mod(:i, " + std::to_string(kBlobEvery) + ") = 0, rpad(:i || ' ', " +
                                              std::to_string(kBlobBytes) + ", 'abcdefghij'), null)"
                                        : "";
    fill += "set term ^;\nexecute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
            ") do begin insert into " + table +
            " values (:i, '顧客 ' || :i, 'C' || mod(:i, 1000), :i * 1.25, :i / 7.0, mod(:i, 97), "
            "'a longer memo text for row ' || :i, timestamp '2024-01-01 00:00:00' + :i / 1440.0, mod(:i, 2), "
            "'note'" + blob + "); i = i + 1; end end^\nset term ;^\n";
  }
  IsqlOrFail("", structure + "commit;\n");
  if (rows == 0) return;
  // Filled without forced writes (several times faster), which then go back on as a workstation's file has them.
  RunTool("gfix", {"-write", "async", path});
  IsqlOrFail(path, fill + "commit;\n");
  RunTool("gfix", {"-write", "sync", path});
}

// Per table of the file: its name, its rows, a checksum of the old columns and, for the BLOB, its count and
// checksum; equal for the old file and the restructured one when every row came over whole.
std::string Contents(const std::string& path) {
  std::string sql = "set heading off;\n";
  for (int t = 1; t <= kTables; ++t) {
    sql += "select '" + TableName(t) +
           "', count(*), sum(mod(hash(ID || '|' || NAME || '|' || CODE || '|' || AMOUNT || '|' || RATE || '|' || QTY "
           "|| '|' || MEMO || '|' || CREATED || '|' || FLAG || '|' || NOTE), 1000003))" +
           (HasBlob(t) ? ", count(CONTENT), sum(octet_length(CONTENT)), sum(mod(hash(CONTENT), 1000003))" : "") +
           " from " + TableName(t) + ";\n";
  }
  return IsqlOrFail(path, sql);
}

// The rows of each table as Contents lists them: "T01 250000, T02 250000, ...".
std::string RowCounts(const std::string& contents) {
  std::istringstream lines(contents);
  std::string line, counts;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string table, rows;
    if (!(words >> table >> rows)) continue;
    counts += (counts.empty() ? "" : ", ") + table + " " + rows;
  }
  return counts;
}

// The new column of every carried row holds its default.
void CheckDefaults(const std::string& path, int rows) {
  for (int t = 1; t <= kTables; ++t) {
    std::string sql = "set heading off;\nselect count(*) from " + TableName(t) + " where ADDED = 'new';\n";
    std::istringstream output(IsqlOrFail(path, sql));
    int withDefault = -1;
    output >> withDefault;
    if (withDefault != rows) {
      Fail(TableName(t) + " of " + path + ": " + std::to_string(withDefault) + " of " + std::to_string(rows) +
           " rows hold the new column's default");
    }
  }
}

struct RunFigures {
  double seconds;  // the restructuring from start to end, the fixed waits included
  long peakKiB;    // peak resident memory of the whole process
};

// One run of the restructuring in a process of its own on a workstation folder holding DATA.FDB and
// New/DATA_New.FDB.
RunFigures RunOursApart(const std::string& folder) {
  testing_support::ProcessResult result = testing_support::RunProcess({"/proc/self/exe", kRunArgument, folder});
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    RunFigures figures;
    if (result.exitCode == 0 && words >> word >> figures.seconds >> figures.peakKiB && word == kRunReport) {
      return figures;
    }
  }
  Fail("the run in " + folder + " failed (exit code " + std::to_string(result.exitCode) + "):\n" + result.output +
       result.errors);
}

// The child's part: the restructuring of the workstation in `folder`, embedded, as the program runs it.
int RunOurs(const std::string& folder) {
  testing_support::RecordedEvents events;
  RestructureEngine engine(events);
  auto start = std::chrono::steady_clock::now();
  engine.Run(ConnectionSettings{"", folder + "/DATA.FDB", testing_support::Server().user, ""});
  const double seconds = Seconds(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  for (const std::string& error : events.errors) std::printf("error: %s\n", text::ToUtf8(error).c_str());
  for (const std::string& notice : events.notices) std::printf("notice: %s\n", text::ToUtf8(notice).c_str());
  if (!events.errors.empty() || !events.notices.empty() || !fs::exists(folder + "/DATA.FDB") ||
      fs::exists(folder + "/New/DATA_New.FDB")) {
    std::printf("the restructuring did not complete\n");
    return 1;
  }
  std::printf("%s %.3f %ld\n", kRunReport.c_str(), seconds, usage.ru_maxrss);
  return 0;
}

struct OldFile {
  int rowsPerTable;
  std::string path;
  std::string contents;  // as Contents gives it
};

OldFile MakeOldFile(const testing_support::TempDir& folder, int rowsPerTable) {
  OldFile old{rowsPerTable, folder.File("old-" + std::to_string(rowsPerTable) + ".fdb"), ""};
  auto start = std::chrono::steady_clock::now();
  CreateDatabase(old.path, rowsPerTable, false);
  const double seconds = Seconds(start);
  old.contents = Contents(old.path);
  std::printf("old file of %d rows (%d tables x %d): made in %.1f s, %.0f MiB\n", kTables * rowsPerTable, kTables,
              rowsPerTable, seconds, FileMiB(old.path));
  return old;
}

// gbak's backup of a copy of the old file and its restore into a new file, in seconds.
double Reference(const testing_support::TempDir& folder, const OldFile& old) {
  const std::string reference = folder.File("reference");
  fs::create_directories(reference);
  fs::copy_file(old.path, reference + "/DATA.FDB");
  const double backup = RunTool("gbak", {"-b", "-g", reference + "/DATA.FDB", reference + "/DATA.FBK"});
  const double restore = RunTool("gbak", {"-c", reference + "/DATA.FBK", reference + "/RESTORED.FDB"});
  std::printf("reference: gbak -b -g %.2f s + gbak -c %.2f s = %.2f s (backup file %.0f MiB)\n", backup, restore,
              backup + restore, FileMiB(reference + "/DATA.FBK"));
  fs::remove_all(reference);
  return backup + restore;
}

// Ours on copies of the old and the delivered file; fails unless every row came over whole.
RunFigures Ours(const testing_support::TempDir& folder, const OldFile& old, const std::string& delivered) {
  const std::string workstation = folder.File("ours-" + std::to_string(old.rowsPerTable));
  fs::create_directories(workstation + "/New");
  fs::copy_file(old.path, workstation + "/DATA.FDB");
  fs::copy_file(delivered, workstation + "/New/DATA_New.FDB");
  const RunFigures figures = RunOursApart(workstation);
  const std::string carried = Contents(workstation + "/DATA.FDB");
  if (carried != old.contents) {
    Fail("the rows carried differ from the old file's:\nold file:" + old.contents + "\ncarried:" + carried);
  }
  CheckDefaults(workstation + "/DATA.FDB", old.rowsPerTable);
  std::printf("ours at %d rows: %.2f s in all, %.2f s without the %.0f s of fixed waits, peak %.1f MiB; carried %s\n",
              kTables * old.rowsPerTable, figures.seconds, figures.seconds - kFixedWaitSeconds, kFixedWaitSeconds,
              MiB(figures.peakKiB), RowCounts(carried).c_str());
  fs::remove_all(workstation);
  return figures;
}

int Run() {
  // The figures of each step show as it ends, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("tables T01-T%02d, ten columns (NAME Japanese); T01 also a %d-byte BLOB in every %dth row; "
              "the delivered file adds a column with a default\n",
              kTables, kBlobBytes, kBlobEvery);
  testing_support::TempDir folder;
  const std::string delivered = folder.File("delivered.fdb");
  CreateDatabase(delivered, 0, true);
  const OldFile small = MakeOldFile(folder, kSmallRows);
  const OldFile large = MakeOldFile(folder, kLargeRows);

  const double referenceSeconds = Reference(folder, large);
  const RunFigures smallRun = Ours(folder, small, delivered);
  const RunFigures largeRun = Ours(folder, large, delivered);

  const double rows = static_cast<double>(kTables) * kLargeRows;
  const double oursSeconds = largeRun.seconds - kFixedWaitSeconds;
  std::printf("rows/s (target ratio >= 0.67); memory target: <= 128 MiB each, %d-row figure at most 16 MiB above "
              "the %d-row one\n",
              kTables * kLargeRows, kTables * kSmallRows);
  std::printf("restructure memory: %.0f MiB at %d rows, %.0f MiB at %d rows\n", MiB(smallRun.peakKiB),
              kTables * kSmallRows, MiB(largeRun.peakKiB), kTables * kLargeRows);
  std::printf("restructure: ours %.0f, reference %.0f, ratio %.2f\n", rows / oursSeconds, rows / referenceSeconds,
              referenceSeconds / oursSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && argv[1] == kRunArgument) return RunOurs(argv[2]);
    return Run();
  } catch (const text::Exception& error) {
    std::printf("restructure: failed: %s\n", text::ToUtf8(error.Message()).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::printf("restructure: failed: %s\n", error.what());
    return 1;
  }
}
