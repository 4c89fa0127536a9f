// The database layer's own view of the client API: prepared statements with their XSQLDA buffers, values read from and bound to columns, and BLOB streams.
#pragma once

#include <ibase.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "handles.h"
#include "platform/db/query.h"

namespace db {

// One column of one row as fetched: a value, or the id of a BLOB (no id: NULL).
struct Cell {
  Value value;
  std::optional<ISC_QUAD> blob;
};

// A column of a prepared statement's result. Names are UTF-8.
struct ColumnInfo {
  std::string alias;    // the name the result gives the column
  std::string sqlName;  // the column of the table, or the expression's name
  std::string relName;  // the table of the column; empty for an expression
  short type;           // SQL_* without the NULL flag
  short subtype;        // BLOB subtype, or the character set of a text
  short scale;
};
constexpr short kCharsetOctets = 1;
constexpr short kCharsetUtf8 = 4;
constexpr short kBlobText = 1;

// An XSQLDA with a buffer for each variable.
class Sqlda {
 public:
  explicit Sqlda(int capacity);
  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }
  int Count() { return get()->sqld; }
  bool Complete() { return get()->sqld <= get()->sqln; }
  XSQLVAR& Var(int index) { return get()->sqlvar[index]; }
  const XSQLVAR& Var(int index) const { return reinterpret_cast<const XSQLDA*>(storage_.data())->sqlvar[index]; }
  // Points every variable at a buffer of the size its type needs (for output).
  void AllocateBuffers();
  // A buffer of `size` bytes for variable `index`, replacing its data pointer; sets its indicator to 0.
  char* Buffer(int index, std::size_t size);

 private:
  std::vector<char> storage_;
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicators_;
};

// A non-NULL column value other than a BLOB, in the form the client fetched it; a text without the length
// prefix of a VARCHAR and without the padding of a CHAR.
struct ColumnImage {
  short type;     // SQL_* without the NULL flag; SQL_TEXT for every text
  short scale;
  short subtype;  // the character set of a text
  std::string bytes;
  std::size_t capacity;  // the most bytes the column holds
};

// A BLOB to be copied into the BLOB a statement writes, segment by segment, when the statement runs.
struct BlobCopy {
  std::unique_ptr<BlobReader> source;  // taken by the execution
  bool text;
};

class ReadAhead;

// What a parameter holds: a value, a column as fetched, or a BLOB to copy.
struct Param::Bound {
  std::variant<Value, ColumnImage, BlobCopy> content;
};

// A parameter's value as it is sent: in its own type, which the server converts to the column's; SQL_TEXT for
// every text; a BLOB already written, as its id.
struct Encoded {
  bool null = false;
  short type = 0;
  short scale = 0;
  short subtype = 0;          // the character set of a text, the subtype of a BLOB
  std::size_t capacity = 0;   // a text: the most bytes its source holds, at least its own
  std::string_view bytes;     // into the parameter's value, or into `storage`
  std::string storage;
};

// A prepared statement on the connection's transaction, dropped when it goes; its parameters ("?") are bound
// anew at each execution, so one statement serves any number of rows.
class Statement {
 public:
  Statement(Handles& handles, const std::string& utf8Sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ReturnsRows() const { return returnsRows_; }
  const std::vector<ColumnInfo>& Columns() const { return columns_; }
  // Prepared on the current attachment of `handles`.
  bool Of(const Handles& handles) const { return &handles == &handles_ && statement_.origin().Alive(); }

  // Runs the statement with `parameters` bound in order, one for each "?"; a value is sent in its own type
  // and converted by the server to the parameter's (a text to an integer...), a BLOB parameter gets a new
  // BLOB. A selecting statement's rows are then read with Fetch.
  void Execute(const std::vector<Param*>& parameters);
  // From now on the rows of the executed selection are fetched ahead on a thread of their own, so that
  // reading this database overlaps with the caller's work on another; until the next execution.
  void StartReadingAhead();
  // Makes the next row of the executed selection current; false after the last one.
  bool Fetch();
  // A column of the fetched row.
  Cell CellAt(std::size_t index) const;
  // A column of the fetched row into a parameter, in its native form: a BLOB as a stream over it, copied
  // when the parameter's statement runs.
  void AssignColumn(std::size_t index, Param::Bound& bound) const;
  // Runs a selecting statement and fetches every row.
  std::vector<std::vector<Cell>> FetchAll(const std::vector<Param*>& parameters);
  // Runs a statement that returns one row (INSERT ... RETURNING) and gives that row.
  std::vector<Cell> ExecuteReturning(const std::vector<Param*>& parameters);

 private:
  void Bind(const std::vector<Param*>& parameters);
  // A column of the current row.
  const XSQLVAR& Output(std::size_t index) const;
  std::vector<Cell> CurrentRow() const;

  Handles& handles_;
  const FbClient& client_;
  StatementHandle statement_{handles_};
  Sqlda output_{20};
  Sqlda input_{1};
  std::vector<XSQLVAR> described_;  // the parameters as the server described them
  std::vector<Encoded> encoded_;    // the parameters' values of the current execution
  bool returnsRows_ = false;
  bool cursorOpen_ = false;
  std::vector<ColumnInfo> columns_;
  // Declared last: it stops reading before the statement goes.
  std::unique_ptr<ReadAhead> readAhead_;
};

// The INSERT of rows into one table as a compiled request that loops receiving rows and stores each as it
// arrives, as the engine's own restore does: a row costs one call, with no statement of its own to run.
// Rows stored before a failure stay.
class StoreRequest {
 public:
  // Names are UTF-8; a column's type tells whether it takes a BLOB.
  StoreRequest(Handles& handles, std::string table, std::vector<ColumnInfo> columns);
  StoreRequest(const StoreRequest&) = delete;
  StoreRequest& operator=(const StoreRequest&) = delete;

  // Stores one row, `parameters` bound in order, one for each column, as Statement::Execute binds them.
  void Send(const std::vector<Param*>& parameters);

 private:
  // Where a parameter travels in the message, and in which type.
  struct Slot {
    short type = SQL_SHORT;  // a slot that has only carried NULL: any type does
    short scale = 0;
    short subtype = 0;
    std::size_t capacity = 0;
    std::size_t offset = 0;
    std::size_t nullOffset = 0;
  };
  static bool Holds(const Slot& slot, const Encoded& value);
  // Lays the message out again for values the current one cannot hold, and compiles the request for it.
  void Compile();
  void FillMessage();

  Handles& handles_;
  const FbClient& client_;
  std::string table_;
  std::vector<ColumnInfo> columns_;
  std::vector<Encoded> encoded_;
  std::vector<Slot> slots_;
  std::vector<char> message_;
  RequestHandle request_;
  isc_tr_handle startedOn_ = 0;  // the transaction the request waits for rows in; 0 when it does not run
};

// Reads the BLOB `id` of the connection's transaction in segments of at most 65535 bytes.
std::unique_ptr<BlobReader> OpenBlobReader(Handles& handles, const ISC_QUAD& id);
// A stream over bytes already in memory.
std::unique_ptr<BlobReader> MemoryBlobReader(std::string bytes);

// Firebird's date and time (days since 1858-11-17, ten-thousandths of a second) and the system's date-time,
// always through text::EncodeDateTime.
text::DateTime FromIscTimestamp(ISC_DATE date, ISC_TIME time);
text::DateTime FromIscTime(ISC_TIME time);
ISC_TIMESTAMP ToIscTimestamp(text::DateTime value);

// The text form of a value, UTF-8 (a Bytes value as it is): numbers in decimal, NUMERIC with its scale's
// digits without trailing zeros, date-times as "yyyy/mm/dd h:nn:ss" (the time left out at midnight), or as
// the date or the time alone for `type` SQL_TYPE_DATE and SQL_TYPE_TIME.
std::string ValueText(const Value& value, short type = SQL_TIMESTAMP);

}  // namespace db
