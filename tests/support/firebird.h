// Test databases on the private Firebird server of scripts/with-firebird, and embedded: fresh files made
// from SQL scripts, SQL run through isql-fb for fixtures and checks, and removal through a guard.
#pragma once

#include <string>

namespace db {
class Connection;
}

namespace testing_support {

// The server scripts/with-firebird started, from the environment it exports (ZEL_FB_HOST, ZEL_FB_PORT,
// ZEL_FB_ROOT, ISC_USER, ISC_PASSWORD). Throws std::runtime_error when the tests were not started through
// it: a missing server fails the test, it never skips it.
struct FirebirdServer {
  std::string host;
  int port;
  std::string root;  // a folder both the server and the tests can write
  std::string user, password;
};
const FirebirdServer& Server();

enum class Attachment { Server, Embedded };

// A fresh database (default character set UTF8) in the server's root, built from `script` (UTF-8 SQL,
// statements ending in ";"; committed at its end). The file is removed when the guard goes.
// An embedded file is held exclusively by the process attached to it: close the test's connections before
// running isql-fb on it.
class TestDatabase {
 public:
  explicit TestDatabase(Attachment attachment, const std::string& script = "");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& Path() const { return path_; }
  std::string HostName() const;  // 127.0.0.1, or empty for embedded
  int Port() const;              // the server's port, or 0 for embedded
  // "127.0.0.1/<port>:<path>", or the path for embedded.
  std::string ConnectionString() const;
  // Sets host name, port, database, user and password of `connection` (texts as the system names them).
  void Configure(db::Connection& connection) const;

  // Runs `sql` (UTF-8) through isql-fb on this database and returns its output; throws std::runtime_error
  // with the output when isql-fb reports an error.
  std::string Isql(const std::string& sql) const;
  // The value of the single column of the first row `select` returns, as isql-fb prints it ("<null>" for
  // NULL; OCTETS as hexadecimal digits).
  std::string Scalar(const std::string& select) const;
  // Lets the server write the database's pages without waiting for each to reach the disk, as gfix -write async
  // does: a test that stores a great many rows then takes seconds instead of tens of them.
  void WriteAsynchronously() const;

 private:
  std::string IsqlDatabase() const;  // the database as isql-fb, a Linux program, names it

  Attachment attachment_;
  std::string path_;
};

// A user of the private server for the life of the guard, with a name no other test uses: it may do only what
// it is granted.
class TestUser {
 public:
  TestUser();
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Password() const { return password_; }

 private:
  std::string name_, password_;
};

struct IsqlResult {
  int exitCode;
  std::string output;  // standard output and standard error
};
// Runs isql-fb on `database` (a connection string, or empty when `sql` creates one) with `sql` as its input,
// stopping at the first error.
IsqlResult RunIsql(const std::string& database, const std::string& sql);

}  // namespace testing_support
