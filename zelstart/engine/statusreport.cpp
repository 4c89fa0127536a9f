// The run's report: its words, where it comes from, and the one statement that writes it.
#include "zelstart/engine/statusreport.h"

#include <utility>

#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"

namespace {

// The first `characters` characters of a CP932 text: a double-byte character counts one, as the column counts
// it, and is never cut in half.
std::string Cut(const std::string& text, int characters) {
  // `end` counts bytes and `counted` counts characters. Example: for characters 2 and a lead byte,
  // its trail byte, "A", "B", the first step moves end to 2 and the second to 3, giving 3 bytes. A
  // lead byte that is the text's last byte counts as one byte. Characters <= 0 gives "".
  std::size_t end = 0;
  for (int counted = 0; end < text.size() && counted < characters; ++counted) {
    end += text::IsLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
  }
  return text.substr(0, end);
}

// The column list and the value list are built in one pass, so the n-th column always pairs with
// the n-th value. The time column takes CURRENT_TIMESTAMP, the server's clock, not a parameter.
std::string ReportStatement() {
  using namespace dsoft_status;
  std::string columns, values;
  for (const auto& [column, value] :
       {std::pair{kHostColumn, ":HOST"}, {kFolderColumn, ":FOLDER"}, {kUserColumn, ":LOGIN"},
        {kVersionColumn, ":VERSION"}, {kTimeColumn, "CURRENT_TIMESTAMP"}, {kResultColumn, ":RESULT"},
        {kRestructuringColumn, ":RESTRUCTURING"}, {kFilesColumn, ":FILES"}, {kBytesColumn, ":BYTES"},
        {kMillisecondsColumn, ":MILLISECONDS"}, {kMessageColumn, ":MESSAGE"}}) {
    // Puts a separator before every pair but the first.
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += db::QuotedIdentifier(column);
    values += value;
  }
  std::string statement = "UPDATE OR INSERT INTO ";
  statement += kTable;
  // MATCHING on host and folder updates the row holding that pair or else inserts one, so each
  // workstation folder has a single row that every run overwrites.
  statement += " (" + columns + ") VALUES (" + values + ") MATCHING (";
  statement += db::QuotedIdentifier(kHostColumn);
  statement += ", ";
  statement += db::QuotedIdentifier(kFolderColumn);
  statement += ")";
  return statement;
}

}  // namespace

// Stopped leaves the switch, so it reaches the return below. Any value outside the listed cases
// also gives "中止".
std::string ResultText(RunResult result) {
  switch (result) {
    case RunResult::Current: return "最新"_sj;
    case RunResult::Updated: return "更新"_sj;
    case RunResult::Failed: return "失敗"_sj;
    case RunResult::Stopped: break;
  }
  return "中止"_sj;
}

// Failed, like any value outside the listed cases, ends at the "失敗" below.
std::string RestructuringText(RestructureResult result) {
  switch (result) {
    case RestructureResult::None: return "なし"_sj;
    case RestructureResult::Done: return "完了"_sj;
    case RestructureResult::Failed: break;
  }
  return "失敗"_sj;
}

Workstation ThisWorkstation(const std::string& version) {
  return {os::HostName(), os::ProgramFolder(os::ProgramFilePath()), os::LoginName(), version};
}

StatusReport::StatusReport(Workstation workstation)
    : workstation_(std::move(workstation)), started_(std::chrono::steady_clock::now()) {}

// An empty LastFilePath means nothing can be started, so the result is Failed whatever count was
// written. Otherwise Updated needs at least one file; zero files gives Current.
void StatusReport::TakeDownload(const DownloadEngine& download) {
  files = download.FilesWritten;
  bytes = download.BytesRead;
  if (download.LastFilePath.empty()) {
    result = RunResult::Failed;
  } else {
    result = files > 0 ? RunResult::Updated : RunResult::Current;
  }
}

// The result is always overwritten, but the message is kept only when no earlier failure was
// noted.
void StatusReport::GiveUp(const std::string& message) {
  result = RunResult::Failed;
  NoteFailure(message);
}

void StatusReport::NoteFailure(const std::string& message) {
  if (message_.empty()) message_ = message;
}

void StatusReport::Write(db::Connection& connection) const noexcept {
  using namespace dsoft_status;
  // Measured before anything is prepared, so the time excludes the report's own round trip.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  // Any std::exception from preparing, binding, executing or committing ends here. Because the
  // method is noexcept, anything not derived from std::exception would end the process.
  try {
    db::Query report(connection);
    report.SetSQL(ReportStatement());
    // Cut counts characters, matching the column widths in dsoft_status.
    report.ParamByName("HOST").SetAsString(Cut(workstation_.host, kHostCharacters));
    report.ParamByName("FOLDER").SetAsString(Cut(workstation_.folder, kFolderCharacters));
    report.ParamByName("LOGIN").SetAsString(Cut(workstation_.user, kUserCharacters));
    report.ParamByName("VERSION").SetAsString(Cut(workstation_.version, kVersionCharacters));
    report.ParamByName("RESULT").SetAsString(ResultText(result));
    report.ParamByName("RESTRUCTURING").SetAsString(RestructuringText(restructuring));
    report.ParamByName("FILES").SetValue(std::int64_t{files});
    report.ParamByName("BYTES").SetValue(static_cast<std::int64_t>(bytes));
    report.ParamByName("MILLISECONDS").SetValue(static_cast<std::int64_t>(milliseconds));
    if (!message_.empty()) report.ParamByName("MESSAGE").SetAsString(Cut(message_, kMessageCharacters));
    report.ExecSQL();
    // Commits the connection's transaction, together with whatever else is pending on it.
    connection.Commit();
  } catch (const std::exception&) {
    // The report serves the administrator; the run goes on as if there were none.
  }
}
