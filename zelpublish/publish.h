// Publishing program files as rows of the distribution table "dsoft", and listing its rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/datetime.h"

namespace db {
class Connection;
}

namespace publish {

// Where a connection string points: "host/port:path", "host:path", or a bare path (embedded, no host).
struct DatabaseTarget {
  std::string hostName;
  int port = 0;
  std::string database;
};
// Raises text::Exception when the port is not a number.
DatabaseTarget ParseDatabaseTarget(const std::string& connection);

// Creates "dsoft", its generator and the trigger that numbers "No", unless the table exists; commits.
void EnsureDistributionTable(db::Connection& connection);

// Stores every file (CP932 paths) as one row, replacing the rows of the same bare name, in one transaction
// that is committed at the end and rolled back by the connection when a file or statement fails.
void PublishFiles(db::Connection& connection, const std::vector<std::string>& paths);

struct PublishedRow {
  std::string name;
  text::DateTime dateTime;
  std::int32_t size;
  std::string md5;
};
// The rows in the order of "No".
std::vector<PublishedRow> ListRows(db::Connection& connection);

}  // namespace publish
