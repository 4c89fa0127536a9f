// The status table's definition, its rows as --status reads them, and the lines it prints.
#include "zelpublish/status.h"

#include <utility>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/statusreport.h"
#include "zelstart/engine/texts.h"

namespace publish {

namespace {

using namespace dsoft_status;

// Texts in UTF8 whatever the database's default character set, so that Japanese names and messages fit and
// their lengths count characters.
std::string Text(const std::string& column, int characters, bool required = false) {
  // Builds for example "host" VARCHAR(n) CHARACTER SET UTF8 NOT NULL, leaving the quoting to
  // db::QuotedIdentifier; only the two key columns pass required.
  std::string definition = db::QuotedIdentifier(column);
  definition += text::Format(" VARCHAR(%d) CHARACTER SET UTF8", characters);
  if (required) definition += " NOT NULL";
  return definition;
}

// A column of a fixed SQL type, with the type written as given after the quoted name.
std::string Typed(const std::string& column, const char* type) {
  std::string definition = db::QuotedIdentifier(column);
  definition += ' ';
  definition += type;
  return definition;
}

// Lists the eleven columns in the order ReadStatus selects them, each followed by ", ", and the
// PRIMARY KEY clause closes the list so no column ends it with a stray comma. Keying on host and
// folder keeps one row per workstation folder.
std::string CreateStatement() {
  std::string statement = "CREATE TABLE ";
  statement += kTable;
  statement += " (";
  for (const std::string& column :
       {Text(kHostColumn, kHostCharacters, true), Text(kFolderColumn, kFolderCharacters, true),
        Text(kUserColumn, kUserCharacters), Text(kVersionColumn, kVersionCharacters), Typed(kTimeColumn, "TIMESTAMP"),
        Text(kResultColumn, kWordCharacters), Text(kRestructuringColumn, kWordCharacters),
        Typed(kFilesColumn, "INTEGER"), Typed(kBytesColumn, "BIGINT"), Typed(kMillisecondsColumn, "INTEGER"),
        Text(kMessageColumn, kMessageCharacters)}) {
    statement += column;
    statement += ", ";
  }
  statement += "PRIMARY KEY (";
  statement += db::QuotedIdentifier(kHostColumn);
  statement += ", ";
  statement += db::QuotedIdentifier(kFolderColumn);
  statement += "))";
  return statement;
}

// One field of a CSV record: quoted when it holds a comma, a quote or a line break, its quotes doubled.
std::string CsvField(const std::string& field) {
  // A field with none of these characters goes out as it is.
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  // Each quote becomes two, so a"b gives "a""b".
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Joins the fields with commas or tabs, and in tab form the fields go out unchanged. The whole
// line is converted once, after joining, so the separators and quotes added here are converted
// with it.
std::string Record(const std::vector<std::string>& fields, bool csv) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += csv ? "," : "\t";
    line += csv ? CsvField(fields[i]) : fields[i];
  }
  return text::ToUtf8(line) + "\n";
}

// A listing keeps one line per workstation.
std::string OnOneLine(std::string message) {
  // Each CR and each LF becomes one blank, so a CR LF pair leaves two blanks.
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return message;
}

std::string ShownResult(const WorkstationStatus& status) {
  // An unconfirmed row shows "未確認" in place of its result, which also keeps it out of the result
  // counts and out of AnyFailed.
  return status.unconfirmed ? "未確認"_sj : status.result;
}

}  // namespace

void EnableStatusReports(db::Connection& connection) {
  db::Query query(connection);
  // A table that exists, seen by its having columns, is left as it is, and nothing is committed.
  if (!ColumnsOf(query, kTable).empty()) return;
  query.SetSQL(CreateStatement());
  query.ExecSQL();
  // The commit is needed because the connection ZelPublish opens has no automatic commit.
  connection.Commit();
}

std::vector<WorkstationStatus> ReadStatus(db::Connection& connection) {
  // Field indexes 0 to 10 below follow this column order, and the IIF flag added after it is index
  // 11.
  std::string columns;
  for (const std::string& column : {kHostColumn, kFolderColumn, kUserColumn, kVersionColumn, kTimeColumn,
                                    kResultColumn, kRestructuringColumn, kFilesColumn, kBytesColumn,
                                    kMillisecondsColumn, kMessageColumn}) {
    columns += db::QuotedIdentifier(column) + ", ";
  }
  // Compared by the server, both times as it holds them.
  std::string select = "SELECT " + columns;
  // The flag is 1 only when the row's time is earlier than the newest upload time in dsoft. A NULL
  // time, or an empty dsoft whose MAX is NULL, makes the comparison unknown, and IIF then gives 0.
  select += "IIF(";
  select += db::QuotedIdentifier(kTimeColumn);
  select += " < (SELECT MAX(";
  select += db::QuotedIdentifier(dsoft::kUploadColumn);
  select += ") FROM ";
  select += dsoft::kTable;
  select += "), 1, 0) FROM ";
  select += kTable;
  // Ordered by the first two selected columns, host then folder.
  select += " ORDER BY 1, 2";
  db::Query rows(connection);
  rows.SetSQL(select);
  rows.Open();
  std::vector<WorkstationStatus> statuses;
  for (; !rows.Eof(); rows.Next()) {
    auto field = [&](int index) { return rows.FieldAt(index).AsString(); };
    // The time is read as a date-time so DateTimeText can format it, and a NULL gives an empty
    // text; the other columns are read as strings.
    const db::Field& time = rows.FieldAt(4);
    statuses.push_back({field(0), field(1), field(2), field(3), time.IsNull() ? "" : DateTimeText(time.AsDateTime()),
                        field(5), field(6), field(7), field(8), field(9), field(10), rows.FieldAt(11).AsInteger() == 1});
  }
  return statuses;
}

std::string StatusListing(const std::vector<WorkstationStatus>& statuses, bool csv) {
  std::string listing;
  // Because unconfirmed is tested first, a row counts under at most one heading, and a result
  // other than the four named ones counts only in the total. For example, with one current row,
  // one failed but unconfirmed row and one with another result: total 3, current 1, failed 0,
  // unconfirmed 1.
  int current = 0, updated = 0, failed = 0, stopped = 0, unconfirmed = 0;
  for (const WorkstationStatus& status : statuses) {
    const std::string result = ShownResult(status);
    listing += Record({status.host, status.folder, status.user, status.version, status.time, result,
                       status.restructuring, status.files, status.bytes, status.milliseconds, OnOneLine(status.message)},
                      csv);
    if (status.unconfirmed) {
      ++unconfirmed;
    } else if (result == ResultText(RunResult::Current)) {
      ++current;
    } else if (result == ResultText(RunResult::Updated)) {
      ++updated;
    } else if (result == ResultText(RunResult::Failed)) {
      ++failed;
    } else if (result == ResultText(RunResult::Stopped)) {
      ++stopped;
    }
  }
  auto count = [](std::string what, int n) {
    what += ' ';
    what += std::to_string(n);
    return what;
  };
  // In the summary line each field is a heading, a blank and its count, as in "合計 3".
  listing += Record({count("合計"_sj, static_cast<int>(statuses.size())), count(ResultText(RunResult::Current), current),
                     count(ResultText(RunResult::Updated), updated), count(ResultText(RunResult::Failed), failed),
                     count(ResultText(RunResult::Stopped), stopped), count("未確認"_sj, unconfirmed)},
                    csv);
  return listing;
}

bool AnyFailed(const std::vector<WorkstationStatus>& statuses) {
  for (const WorkstationStatus& status : statuses) {
    // Compares the shown result, so a failure reported before the newest upload does not count.
    if (ShownResult(status) == ResultText(RunResult::Failed)) return true;
  }
  return false;
}

}  // namespace publish
