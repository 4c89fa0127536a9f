// Values as they travel between the program and the client API: the cells of a fetched row, the columns that
// hold them, a parameter's value as it is bound and as it is sent, and the text and date-time forms of values.
#pragma once

#include <ibase.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// A T stored at `data`, which need not be aligned for it.
template <class T>
T At(const char* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// The value of a non-NULL column that is no BLOB; a text's bytes are `text`. `name` (UTF-8) names the column
// whose type cannot be read.
Value DecodeValue(short type, short scale, short subtype, const char* data, std::string_view text,
                  const std::string& name);

// `bound` as it is sent to a column of type `columnType` (SQL_*; `columnSubtype` its BLOB subtype): into a
// BLOB column every value goes as a new BLOB of the connection's transaction; from a BLOB into another column
// as the BLOB's text.
void Encode(Handles& handles, Param::Bound& bound, short columnType, short columnSubtype, Encoded& out);

// The text form of a value, UTF-8 (a Bytes value as it is): numbers in decimal, NUMERIC with its scale's
// digits without trailing zeros, date-times as "yyyy/mm/dd h:nn:ss" (the time left out at midnight), or as
// the date or the time alone for `type` SQL_TYPE_DATE and SQL_TYPE_TIME.
std::string ValueText(const Value& value, short type = SQL_TIMESTAMP);

}  // namespace db
