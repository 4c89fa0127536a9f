// Time of DownloadAll over 1,000 rows of "dsoft" whose files are all current, against the least such a check
// needs: the same rows read through a query and one stat of each local file, without log. Then what the run's
// report adds to a start: its one statement and commit on the same connection. Run under scripts/with-firebird.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/db/query.h"
#include "platform/text/sjis.h"
#include "zelpublish/publish.h"
#include "zelpublish/status.h"
#include "zelstart/engine/statusreport.h"

namespace {

constexpr int kRows = 1000;
constexpr int kRounds = 10;
constexpr double kTargetMilliseconds = 100;
constexpr double kReportTargetMilliseconds = 50;

// The rows' names, date-times and sizes compared with a stat of each file.
int CountCurrentFiles(db::Connection& connection, const std::string& folder) {
  db::Query rows(connection);
  rows.SetSQL("SELECT \"No\",\"ファイル名\",\"ファイル日時\",\"ファイルサイズ\" FROM dsoft "_sj);
  rows.Open();
  int current = 0;
  for (; !rows.Eof(); rows.Next()) {
    struct stat st {};
    std::string path = folder + "/" + rows.FieldAt(1).AsString();
    rows.FieldAt(2).AsDateTime();  // read as the check reads it; a stat gives no packed file time to compare
    if (stat(path.c_str(), &st) == 0 && st.st_size == rows.FieldAt(3).AsInteger()) ++current;
  }
  return current;
}

}  // namespace

int main() {
  bench::DownloadSetup setup;
  bench::Folder files("freshness_bench.files");

  std::vector<std::string> paths;
  for (int i = 0; i < kRows; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%04d.dll", i);
    paths.push_back(files.File(name));
    std::ofstream(paths.back(), std::ios::binary) << "the bytes of " << name;
  }
  db::Connection& connection = setup.Connection();
  publish::PublishFiles(connection, paths, std::nullopt);

  DownloadEngine& engine = setup.Engine();
  engine.SetMode(1);
  engine.SubFolder = files.Name();
  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    int current = 0;
    reference = std::min(reference, bench::Seconds([&] { current = CountCurrentFiles(connection, files.Path()); }));
    ours = std::min(ours, bench::Seconds([&] { engine.DownloadAll(); }));
    if (!setup.ReportedNothing() || current != kRows || engine.LastFilePath != paths.back()) {
      std::printf("freshness: the files are not all current\n");
      return 1;
    }
  }
  std::ifstream log(files.File("DownLoadFileLog.txt"), std::ios::binary);
  int lines = static_cast<int>(std::count(std::istreambuf_iterator<char>(log), {}, '\n'));
  if (lines != kRows + 2) {
    std::printf("freshness: the log holds %d lines, not %d\n", lines, kRows + 2);
    return 1;
  }
  publish::EnableStatusReports(connection);
  double report = 0;  // the slowest round: the first inserts the row, the others replace it
  for (int round = 0; round < kRounds; ++round) {
    StatusReport status(ThisWorkstation("bench"));
    status.TakeDownload(engine);
    report = std::max(report, bench::Seconds([&] { status.Write(connection); }));
  }
  const std::vector<publish::WorkstationStatus> reported = publish::ReadStatus(connection);
  if (reported.size() != 1 || reported[0].result != ResultText(RunResult::Current)) {
    std::printf("status report: not written\n");
    return 1;
  }
  std::printf("target: status report <= %.0f ms, the slowest of %d (%s)\n", kReportTargetMilliseconds, kRounds,
              report * 1000 <= kReportTargetMilliseconds ? "met" : "missed");
  std::printf("status report: %.1f ms\n", report * 1000);
  std::printf("%d current files, best of %d rounds, milliseconds; ratio: reference time / our time\n", kRows,
              kRounds);
  std::printf("target: ours <= %.0f ms (%s)\n", kTargetMilliseconds,
              ours * 1000 <= kTargetMilliseconds ? "met" : "missed");
  std::printf("freshness: ours %.1f, reference %.1f, ratio %.2f\n", ours * 1000, reference * 1000, reference / ours);
}
