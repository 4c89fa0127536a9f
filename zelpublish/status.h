// The workstations' reports in "dsoft_status": the table that turns reporting on, and the lines that list it.
#pragma once

#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace publish {

// Creates "dsoft_status" unless it exists; commits. From then on every workstation that may write it reports
// each unattended run there.
void EnableStatusReports(db::Connection& connection);

// The last report of one workstation folder, its texts CP932 as the row holds them (numbers in decimal, the
// time as yyyy/mm/dd hh:nn:ss; a NULL empty).
struct WorkstationStatus {
  std::string host, folder, user, version, time, result, restructuring, files, bytes, milliseconds, message;
  // Reported before the newest "UpLoad日時" of "dsoft": whether it took the last release is not known.
  bool unconfirmed = false;
};
// Every row, by host and folder. Raises the database layer's error when a table is missing.
std::vector<WorkstationStatus> ReadStatus(db::Connection& connection);

// What --status prints, in UTF-8: one line per workstation (name, folder, user, version, time, result or
// "未確認", restructuring, files, bytes, milliseconds, message with its line breaks as blanks), then a line
// that counts the workstations and how many are current, updated, failed, stopped or unconfirmed; fields
// separated by tabs, or as CSV.
std::string StatusListing(const std::vector<WorkstationStatus>& statuses, bool csv);
// True when a workstation's report after the last release says it failed.
bool AnyFailed(const std::vector<WorkstationStatus>& statuses);

}  // namespace publish
