// A query on a Connection: SQL text, a result read in full on open, fields by name, BLOB streams, and
// live editing (append, edit, post) for a result of one table.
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

class Field {
 public:
  std::string FieldName() const;  // CP932
  const std::string& NativeName() const { return name_; }
  bool IsNull() const;
  bool IsBlob() const;
  // Computed columns and RDB$DB_KEY cannot be modified.
  bool ReadOnly() const { return readOnly_; }

  // Conversions raise DatabaseError with a conversion message when the value has no such form.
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
  Field(Query& query, std::size_t index, std::string name, bool readOnly, bool blob);
  Query& query_;
  std::size_t index_;
  std::string name_;
  bool readOnly_;
  bool blob_;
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

  void SetSQL(const std::string& cp932) { sql_ = cp932; }
  const std::string& SQL() const { return sql_; }

  // Prepares and runs the SQL and reads the whole result; the first row is current. Raises DatabaseError
  // (the query then stays closed).
  void Open();
  void Close();
  bool Active() const;
  // Runs a statement that returns no result. With AutoCommit the work is committed.
  void ExecSQL();

  int RecordCount() const;
  void First();
  void Next();
  bool Eof() const;
  int RecNo() const;  // 1-based; 0 when empty

  int FieldCount() const;
  Field& FieldAt(int index);
  // Raises DatabaseError naming the field when there is none.
  Field& FieldByName(const std::string& cp932);
  Field* FindField(const std::string& cp932);
  // By the name as the database spells it, for names that CP932 cannot hold.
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
  Connection& connection_;
  std::string sql_;
  std::unique_ptr<Result> result_;
};

}  // namespace db
