// A query on a Connection: SQL text with bound parameters, a result read in full on open or row by row,
// fields by name, BLOB streams, and live editing (append, edit, post) for a result of one table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/connection.h"
#include "platform/text/datetime.h"

namespace db {

// A field value in its native form, as it travels from one database to another.
struct NativeText {
  std::string utf8;  // text as the UTF8 connection carries it
  bool operator==(const NativeText&) const = default;
};
struct Bytes {
  std::string data;  // binary text (OCTETS) or the whole content of a BLOB
  bool operator==(const Bytes&) const = default;
};
struct Scaled {
  std::int64_t value;  // NUMERIC / DECIMAL: value * 10^scale
  int scale;
  bool operator==(const Scaled&) const = default;
};
// std::monostate is NULL.
using Value = std::variant<std::monostate, std::int64_t, double, Scaled, text::DateTime, NativeText, Bytes>;

// A stream over the BLOB of one field of the current row, read in segments of at most 65535 bytes.
class BlobReader {
 public:
  virtual ~BlobReader() = default;
  // Up to `size` bytes; 0 at the end.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class Query;
class Param;
class Statement;
class StoreRequest;

class Field {
 public:
  std::string FieldName() const;  // CP932
  const std::string& NativeName() const { return name_; }
  bool IsNull() const;
  bool IsBlob() const;
  // Computed columns and RDB$DB_KEY cannot be modified.
  bool ReadOnly() const { return readOnly_; }

  // Conversions raise UsageError with a conversion message when the value has no such form.
  std::string AsString() const;  // CP932; empty for NULL; CHAR without its trailing blanks
  int AsInteger() const;
  double AsFloat() const;
  text::DateTime AsDateTime() const;
  Value AsValue() const;  // a BLOB's whole content as Bytes

  // Only in edit or insert state. A set value is converted to the column's type when the row is posted.
  void SetValue(const Value& value);
  void SetAsString(const std::string& cp932);
  void Clear();  // NULL

 private:
  friend class Query;
  friend class Param;
  Field(Query& query, std::size_t index, std::string name, bool readOnly, bool blob);
  Query& query_;
  std::size_t index_;
  std::string name_;
  bool readOnly_;
  bool blob_;
};

// A parameter of a query's SQL, written there as ":NAME" (letters, digits and "_", starting with a letter or
// "_"). It keeps its value for every execution until it is given another; a new one is NULL.
class Param {
 public:
  explicit Param(std::string name);
  ~Param();
  Param(Param&&) noexcept;
  Param& operator=(Param&&) noexcept;

  const std::string& Name() const { return name_; }  // as written in the SQL
  // The value travels in its own type, and the server converts it to the parameter's.
  void SetValue(const Value& value);
  void SetAsString(const std::string& cp932);
  void Clear();  // NULL
  // The field's value in the current row, in the form the database gave it: nothing is converted on the way
  // from one database to another. A BLOB is not read here: it is copied segment by segment when the statement
  // runs, so it is never whole in memory, and it is copied once: assign it again for the next execution.
  void AssignField(Field& field);

  struct Bound;

 private:
  friend class Statement;
  friend class StoreRequest;
  std::string name_;
  std::unique_ptr<Bound> bound_;
};

class Query {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  explicit Query(Connection& connection);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Live: Append, Edit and Post write to the table of the result. An insert names only the columns that
  // were given a value, so the table's defaults apply; an edit updates its row by RDB$DB_KEY.
  bool RequestLive = false;
  // Forward-only: Open reads the first row, and each Next the following one, so memory holds a few hundred
  // rows however large the result; they are read ahead on a thread of their own, so that reading overlaps with
  // the caller's work. First does not go back, and rows cannot be written or located. Close the query before
  // its connection.
  bool UniDirectional = false;

  // A text that differs from the current one gives new parameters, all NULL.
  void SetSQL(const std::string& cp932);
  const std::string& SQL() const { return sql_; }

  int ParamCount() const { return static_cast<int>(params_.size()); }
  Param& ParamAt(int index);
  // Raises UsageError naming the parameter when there is none.
  Param& ParamByName(const std::string& name);

  // Prepares and runs the SQL with the parameters' values; the first row is current. Raises DatabaseError
  // (the query then stays closed).
  void Open();
  void Close();
  bool Active() const;
  // Runs a statement that returns no result with the parameters' values. The statement is prepared once and
  // run again for every call while the SQL stays the same. With AutoCommit the work is committed.
  void ExecSQL();
  // Live, on a result of one table: makes the SQL the INSERT of one row into that table that gives `fields`
  // (fields of this result) the values of the parameters of the same numbers, and prepares it; the other
  // columns get their defaults. Columns are named as the database spells them, also where CP932 cannot.
  // Made for many rows: each costs one call to the server, in the form the engine's own restore uses.
  void PrepareInsert(const std::vector<Field*>& fields);

  int RecordCount() const;  // forward-only: the rows read so far
  void First();
  void Next();
  bool Eof() const;
  int RecNo() const;  // 1-based; 0 when empty

  int FieldCount() const;
  Field& FieldAt(int index);
  // Raises UsageError naming the field when there is none.
  Field& FieldByName(const std::string& cp932);
  Field* FindField(const std::string& cp932);
  // By the name exactly as the database spells it: letter case counts, and CP932 need not hold it.
  Field* FindNativeField(const std::string& utf8);

  State GetState() const;
  void Append();  // a new empty row, in insert state
  void Edit();    // the current row, in edit state
  void Post();    // writes the row; with AutoCommit the work is committed

  // Makes the first row whose field equals `value` exactly (case-sensitive, whole value) current. The
  // field name may stand between double quotes. False, and the current row unchanged, when there is none.
  bool Locate(const std::string& fieldName, const std::string& value);

  // A stream over the BLOB of the named field of the current row.
  std::unique_ptr<BlobReader> OpenBlob(const std::string& fieldName);

  struct Result;

 private:
  friend class Field;
  friend class Param;
  std::vector<Param*> Placeholders();

  Connection& connection_;
  std::string sql_;
  std::string sentSql_;  // UTF-8, with "?" in the place of each parameter
  std::vector<Param> params_;
  std::vector<std::size_t> placeholders_;  // the parameter of each "?", in order
  std::unique_ptr<Statement> prepared_;   // ExecSQL's statement, kept while the SQL stays the same
  std::unique_ptr<StoreRequest> store_;   // in its place, the INSERT PrepareInsert made
  std::unique_ptr<Result> result_;
};

// A name as a quoted identifier, whatever letters it holds ("" inside doubled); CP932 and UTF-8 alike.
std::string QuotedIdentifier(const std::string& name);

}  // namespace db
