// A connection to a Firebird database through libfbclient.so.2, loaded at run time. Texts are CP932; the
// connection itself speaks UTF8 (lc_ctype), and values travel between databases in their native form.
// Errors: every failure raises a DatabaseError, either a ServerError, when Firebird could not do what was asked
// (with its codes), or a UsageError, when the program asked for what cannot be done; Disconnect never raises.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/text/exception.h"

namespace db {

// An error of the database layer; always one of the two kinds below.
class DatabaseError : public text::Exception {
 protected:
  explicit DatabaseError(const std::string& message) : text::Exception(message) {}
};

// What Firebird could not do: the server's (or the embedded engine's) message with its SQLCODE and engine code
// and the call that failed; also a client library that cannot be loaded, or an answer that lacks what was
// asked for (both without codes).
class ServerError : public DatabaseError {
 public:
  ServerError(const std::string& message, int sqlCode, long errorCode)
      : DatabaseError(message), sqlCode_(sqlCode), errorCode_(errorCode) {}
  int SqlCode() const { return sqlCode_; }
  long ErrorCode() const { return errorCode_; }

 private:
  int sqlCode_;
  long errorCode_;
};

// What the program asked of this layer that it cannot do, found before or without the server: a field or
// parameter that does not exist, a value that has no such form or is too long, a call the state of the
// connection or query does not allow.
class UsageError : public DatabaseError {
 public:
  explicit UsageError(const std::string& message) : DatabaseError(message) {}
};

// The longest user name or password a connection takes, in bytes of its UTF-8 form: each is one item of the
// attachment's parameter block, whose length is one byte.
constexpr std::size_t kMaxSettingBytes = 255;

enum class TransactIsolation {
  tiNone,           // the server's default
  tiReadCommitted,  // isc_tpb_version3, read_committed, rec_version, nowait
};

class Query;
struct Handles;  // the client library's handles of a connection, seen only by the query layer

class Connection {
 public:
  Connection();
  ~Connection();  // disconnects, rolling back uncommitted work
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // An empty host name opens the file in-process (embedded); otherwise host, port (0: the default) and
  // database make the connection string.
  std::string HostName, Database, User, Password;
  int Port = 0;
  // On: every statement's work is committed when it ends. Off: work becomes permanent at Commit only.
  bool AutoCommit = true;
  TransactIsolation TransactIsolationLevel = TransactIsolation::tiNone;
  // When set at Connect, the database's forced-writes setting is changed to it (isc_dpb_force_write).
  std::optional<bool> ForceWrites;

  // Raises ServerError when the server or file cannot be reached, UsageError for a setting that is too long.
  void Connect();
  // Rolls back what was not committed; never raises.
  void Disconnect() noexcept;
  bool Connected() const;
  // Commits the work so far and keeps the transaction's context for what follows (commit retaining), so
  // open results stay readable. Raises DatabaseError.
  void Commit();
  // Whether the attached database has forced writes on (isc_info_forced_writes).
  bool ForcedWritesOn();

 private:
  // The query layer's one way to the handles.
  friend Handles& Attached(Connection& connection);
  std::unique_ptr<Handles> handles_;
};

}  // namespace db
