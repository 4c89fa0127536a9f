// Queries: results read in full, fields and their conversions, and live editing by RDB$DB_KEY.
#include "platform/db/query.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "blob.h"
#include "statement.h"
#include "store_request.h"
#include "values.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"

namespace db {

namespace {

// Lowers only the ASCII letters A-Z and leaves every byte from 0x80 up as it is, so multibyte
// UTF-8 or CP932 names keep their bytes; this is the case-insensitive comparison used for
// parameter names, field names and SQL keywords.
std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// "INSERT INTO table (columns) VALUES (?, ...)"; DEFAULT VALUES without columns. Names are UTF-8.
std::string InsertSql(const std::string& table, const std::vector<std::string>& columns) {
  // With no columns, the table's defaults fill the whole row.
  if (columns.empty()) return "INSERT INTO " + QuotedIdentifier(table) + " DEFAULT VALUES";
  std::string names, marks;
  for (const std::string& column : columns) {
    // Each name is quoted, with one "?" for each; for columns A and B the result is INSERT INTO
    // "T" ("A", "B") VALUES (?, ?).
    names += (names.empty() ? "" : ", ") + QuotedIdentifier(column);
    marks += marks.empty() ? "?" : ", ?";
  }
  return "INSERT INTO " + QuotedIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
}

// The table all columns with a table come from; empty when there is none or more than one.
std::string LiveTable(const std::vector<ColumnInfo>& columns) {
  // Columns with an empty relName are expressions and do not count. For the relNames T, (empty), T
  // the result is T; for T and U it is empty.
  std::string table;
  for (const ColumnInfo& column : columns) {
    if (column.relName.empty()) continue;
    if (!table.empty() && table != column.relName) return "";
    table = column.relName;
  }
  return table;
}

// Bytes from 0x80 up count as word characters, so a keyword next to a non-ASCII identifier byte is
// not taken for a separate word.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// `word` must be given in lower case, because it is compared with the lowered text. The bounds
// check comes before substr, so a word running past the end of the text is a mismatch rather than
// a shorter match.
bool WordAt(const std::string& sql, std::size_t at, const char* word) {
  std::size_t length = std::char_traits<char>::length(word);
  if (at + length > sql.size() || AsciiLower(sql.substr(at, length)) != word) return false;
  // Only whole words match: "from" does not match inside "fromage" or "x_from".
  bool startsWord = at == 0 || !IsWordChar(sql[at - 1]);
  return startsWord && (at + length == sql.size() || !IsWordChar(sql[at + length]));
}

// Past the quoted text, comment or single character that starts at `at`.
std::size_t SkipToken(const std::string& sql, std::size_t at) {
  // A quote runs to the next quote of the same kind. For a doubled quote, as in 'it''s', the span
  // is taken as two quoted tokens that touch, so the whole literal is still skipped. An
  // unterminated quote or comment runs to the end of the text.
  char c = sql[at];
  if (c == '\'' || c == '"') {
    std::size_t end = sql.find(c, at + 1);
    return end == std::string::npos ? sql.size() : end + 1;
  }
  // A line comment includes its newline.
  if (sql.compare(at, 2, "--") == 0) {
    std::size_t end = sql.find('\n', at);
    return end == std::string::npos ? sql.size() : end + 1;
  }
  if (sql.compare(at, 2, "/*") == 0) {
    std::size_t end = sql.find("*/", at + 2);
    return end == std::string::npos ? sql.size() : end + 2;
  }
  // Any other character is one byte.
  return at + 1;
}

// A parameter name starts with an ASCII letter or an underscore. This keeps "::" and ":1" as text,
// because the second character is not a name start.
bool IsParamStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsParamChar(char c) { return IsParamStart(c) || (c >= '0' && c <= '9'); }

// The SQL with "?" in the place of every ":NAME" outside quotes and comments, and the names in order.
std::pair<std::string, std::vector<std::string>> Placeholders(const std::string& sql) {
  // In "A = :a AND B = ':b'" only :a becomes "?", and the names are {"a"}. The quoted ':b' is
  // copied through SkipToken. A repeated name gets a "?" and an entry for each occurrence.
  std::string sent;
  std::vector<std::string> names;
  for (std::size_t at = 0; at < sql.size();) {
    if (sql[at] == ':' && at + 1 < sql.size() && IsParamStart(sql[at + 1])) {
      std::size_t end = at + 1;
      while (end < sql.size() && IsParamChar(sql[end])) ++end;
      names.push_back(sql.substr(at + 1, end - at - 1));
      sent += '?';
      at = end;
      continue;
    }
    std::size_t next = SkipToken(sql, at);
    sent.append(sql, at, next - at);
    at = next;
  }
  return {sent, names};
}

// The SELECT with RDB$DB_KEY added to its select list ("*" spelled out as the columns, since Firebird takes
// no other item beside a bare "*"); empty when the text is not a plain SELECT ... FROM.
std::string WithDbKey(const std::string& sql, const std::vector<ColumnInfo>& columns) {
  // Leading whitespace is skipped, so the text must begin with SELECT in any letter case.
  // listStart is just past the six letters of "select".
  std::size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || !WordAt(sql, start, "select")) return "";
  std::size_t listStart = start + 6;
  // depth counts parentheses so that a FROM inside a subquery in the select list is not taken.
  // Quoted text and comments are jumped over whole by SkipToken, so their parentheses are never
  // counted.
  int depth = 0;
  for (std::size_t at = listStart; at < sql.size();) {
    if (sql[at] == '(') ++depth;
    if (sql[at] == ')') --depth;
    if (depth == 0 && WordAt(sql, at, "from")) {
      std::string list = sql.substr(listStart, at - listStart);
      std::size_t first = list.find_first_not_of(" \t\r\n");
      std::size_t last = list.find_last_not_of(" \t\r\n");
      // An empty select list or a DISTINCT gives no DB_KEY version, because adding a key that
      // differs on every row would change which rows are distinct.
      if (first == std::string::npos || WordAt(list, first, "distinct")) return "";
      list = list.substr(first, last - first + 1);
      // "*" becomes the quoted sqlName of each column as first prepared. For columns A and B,
      // "SELECT * FROM T" becomes SELECT "A", "B", RDB$DB_KEY FROM T.
      if (list == "*") {
        list.clear();
        for (const ColumnInfo& column : columns) list += (list.empty() ? "" : ", ") + QuotedIdentifier(column.sqlName);
      }
      // RDB$DB_KEY is always appended last, after any aliases of the list. Open relies on this
      // when it takes the last column as the key.
      return sql.substr(0, listStart) + " " + list + ", RDB$DB_KEY " + sql.substr(at);
    }
    at = SkipToken(sql, at);
  }
  // Without a top-level FROM, the text is not treated as a plain SELECT.
  return "";
}

// Only the low byte of subtype is compared with the character set. A text is any CHAR or VARCHAR
// not in OCTETS, or a text BLOB.
bool IsTextColumn(const ColumnInfo& column) {
  bool text = column.type == SQL_TEXT || column.type == SQL_VARYING;
  return (text && (column.subtype & 0xFF) != kCharsetOctets) || (column.type == SQL_BLOB && column.subtype == kBlobText);
}

// The opposite of IsTextColumn among text and BLOB columns. A numeric or date column is neither
// text nor binary.
bool IsBinaryColumn(const ColumnInfo& column) {
  bool text = column.type == SQL_TEXT || column.type == SQL_VARYING;
  return (text && (column.subtype & 0xFF) == kCharsetOctets) || (column.type == SQL_BLOB && column.subtype != kBlobText);
}

// The CP932 text of a value of `column`.
std::string DisplayText(const ColumnInfo& column, const Value& value) {
  // Bytes of a text column are converted from UTF-8 to CP932, while binary bytes pass unchanged.
  // Other values go through ValueText with the column's type, so a DATE or TIME column shows only
  // its date or its time.
  if (const auto* b = std::get_if<Bytes>(&value)) return IsTextColumn(column) ? text::FromUtf8(b->data) : b->data;
  return text::FromUtf8(ValueText(value, column.type));
}

// strtod must consume the whole string, so "" and "1.5x" throw. Because strtod skips leading
// whitespace, " 1.5" is still accepted.
double ParseFloat(const std::string& cp932) {
  const char* begin = cp932.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (cp932.empty() || end != begin + cp932.size()) {
    throw UsageError("'" + cp932 + "' is not a valid floating point value");
  }
  return value;
}

}  // namespace

// One open result in one of two modes: rows read in full and walked by `current`, or a
// forward-only cursor counted by `fetched`. Each entry of `pending` is nullopt for an untouched
// column and a value once it is set in edit or insert state.
struct Query::Result {
  explicit Result(Handles& handles) : origin(handles) {}

  Origin origin;  // the attachment whose BLOB ids the rows hold
  std::vector<ColumnInfo> columns;
  std::vector<std::unique_ptr<Field>> fields;
  std::vector<std::vector<Cell>> rows;  // read in full
  std::unique_ptr<Statement> cursor;    // forward-only: its output holds the current row
  std::size_t fetched = 0;              // forward-only: the rows read so far
  std::size_t current = 0;
  bool eof = true;
  State state = State::Browse;
  std::vector<std::optional<Value>> pending;  // set in edit or insert state
  std::string table;                          // the live table (UTF-8); empty when rows cannot be written
  std::optional<std::size_t> dbKey;           // the column holding RDB$DB_KEY

  // In insert state the row being built always counts as the current row.
  bool HasRow() const {
    if (state == State::Insert) return true;
    return cursor ? !eof : current < rows.size();
  }

  // In forward-only mode the cell is read from the statement's output for the current row, not
  // from `rows`.
  Cell CurrentCell(std::size_t index) const { return cursor ? cursor->CellAt(index) : rows[current][index]; }

  // The value of a cell, a BLOB's whole content included.
  Value ValueOf(const Cell& cell) {
    if (!cell.blob) return cell.value;
    auto reader = OpenBlobReader(BlobHandles(), *cell.blob);
    std::string content;
    char buffer[65535];
    while (std::size_t n = reader->Read(buffer, sizeof buffer)) content.append(buffer, n);
    return Bytes{std::move(content)};
  }

  // A pending value wins. In insert state, unset columns read as NULL, as does every column when
  // there is no row.
  Value CurrentValue(std::size_t index) {
    if (state != State::Browse && pending[index]) return *pending[index];
    if (state == State::Insert || !HasRow()) return std::monostate{};
    return ValueOf(CurrentCell(index));
  }

  // A BLOB with an id counts as non-NULL without its content being read.
  bool CurrentIsNull(std::size_t index) const {
    if (state != State::Browse && pending[index]) return std::holds_alternative<std::monostate>(*pending[index]);
    if (state == State::Insert || !HasRow()) return true;
    const Cell cell = CurrentCell(index);
    return !cell.blob && std::holds_alternative<std::monostate>(cell.value);
  }

  // BLOB ids belong to the attachment that read them, so once that attachment is gone, every BLOB
  // access fails here.
  Handles& BlobHandles() {
    if (!origin.Alive()) throw UsageError("The connection of this result was closed; open the query again");
    return origin.handles();
  }

  void RefuseForwardOnly(const char* what) const {
    if (cursor) throw UsageError(std::string("A forward-only result cannot ") + what);
  }
};

// ---- Field ----

Field::Field(Query& query, std::size_t index, std::string name, bool readOnly, bool blob)
    : query_(query), index_(index), name_(std::move(name)), readOnly_(readOnly), blob_(blob) {}

// The stored name is UTF-8; the caller gets it as CP932.
std::string Field::FieldName() const { return text::FromUtf8(name_); }

bool Field::IsNull() const { return query_.result_->CurrentIsNull(index_); }

bool Field::IsBlob() const { return blob_; }

std::string Field::AsString() const {
  Value value = query_.result_->CurrentValue(index_);
  return DisplayText(query_.result_->columns[index_], value);
}

// NULL gives 0. Scaled values and reals are rounded half away from zero, so 12345 with scale -2 is
// 123.45, which gives 123, and -2.5 gives -3. The range is checked in double, and a NaN fails the
// check, so it throws too.
int Field::AsInteger() const {
  Value value = AsValue();
  auto inRange = [&](double v) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
      throw UsageError("The value of field " + FieldName() + " is out of the integer range");
    }
    return static_cast<int>(v);
  };
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return inRange(static_cast<double>(*i));
  if (const auto* real = std::get_if<double>(&value)) return inRange(std::round(*real));
  if (const auto* s = std::get_if<Scaled>(&value)) {
    return inRange(std::round(static_cast<double>(s->value) * std::pow(10.0, s->scale)));
  }
  if (std::holds_alternative<text::DateTime>(value)) {
    throw UsageError("The date-time field " + FieldName() + " cannot be read as an integer");
  }
  // Texts and bytes are parsed from their CP932 display form.
  std::string cp932 = AsString();
  std::optional<int> parsed = text::ToInteger(cp932);
  if (!parsed) throw UsageError("'" + cp932 + "' is not a valid integer value");
  return *parsed;
}

// NULL gives 0, and a date-time gives its Days() count. Texts must parse completely as a number.
double Field::AsFloat() const {
  Value value = AsValue();
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* s = std::get_if<Scaled>(&value)) return static_cast<double>(s->value) * std::pow(10.0, s->scale);
  if (const auto* dateTime = std::get_if<text::DateTime>(&value)) return dateTime->Days();
  return ParseFloat(AsString());
}

// NULL gives a default DateTime. Text is never parsed, so any value that is not a date-time
// throws.
text::DateTime Field::AsDateTime() const {
  Value value = AsValue();
  if (std::holds_alternative<std::monostate>(value)) return text::DateTime();
  if (const auto* dateTime = std::get_if<text::DateTime>(&value)) return *dateTime;
  throw UsageError("The field " + FieldName() + " cannot be read as a date-time");
}

Value Field::AsValue() const { return query_.result_->CurrentValue(index_); }

// The value is only recorded in `pending`; nothing reaches the database until Post.
void Field::SetValue(const Value& value) {
  Query::Result& result = *query_.result_;
  if (result.state == Query::State::Browse) {
    throw UsageError("The query is not in edit or insert state (field " + FieldName() + ")");
  }
  if (readOnly_) throw UsageError("The field " + FieldName() + " cannot be modified");
  result.pending[index_] = value;
}

// A binary column takes the CP932 bytes as they are. An empty string clears a non-text column to
// NULL but stays an empty text in a text column. Anything else is sent as UTF-8 text for the
// server to convert.
void Field::SetAsString(const std::string& cp932) {
  const ColumnInfo& column = query_.result_->columns[index_];
  if (IsBinaryColumn(column)) {
    SetValue(Bytes{cp932});
  } else if (cp932.empty() && !IsTextColumn(column)) {
    SetValue(std::monostate{});
  } else {
    // The server converts the text to a column of another type.
    SetValue(NativeText{text::ToUtf8(cp932)});
  }
}

void Field::Clear() { SetValue(std::monostate{}); }

// ---- Query ----

// ---- Param ----

Param::Param(std::string name) : name_(std::move(name)), bound_(std::make_unique<Bound>()) {}

// Defaulted here, where Param::Bound is complete, since std::unique_ptr needs the complete type to
// destroy it.
Param::~Param() = default;
Param::Param(Param&&) noexcept = default;
Param& Param::operator=(Param&&) noexcept = default;

void Param::SetValue(const Value& value) { bound_->content = value; }

// The text is sent as UTF-8 text, and the server converts it to the parameter's type at execution.
void Param::SetAsString(const std::string& cp932) { SetValue(NativeText{text::ToUtf8(cp932)}); }

void Param::Clear() { SetValue(std::monostate{}); }

// The order matters: a pending value comes first, then NULL when there is no row or the row is
// being inserted. After that a forward-only row is copied natively, a BLOB becomes a stream that
// is copied when the statement runs, and any other cell is copied as its value.
void Param::AssignField(Field& field) {
  Query::Result& result = *field.query_.result_;
  if (result.state != Query::State::Browse && result.pending[field.index_]) {
    SetValue(*result.pending[field.index_]);
  } else if (!result.HasRow() || result.state == Query::State::Insert) {
    Clear();
  } else if (result.cursor) {
    result.cursor->AssignColumn(field.index_, *bound_);
  } else if (const Cell& cell = result.rows[result.current][field.index_]; cell.blob) {
    // The reader opens now, on the result's attachment, and is read only when the parameter's
    // statement executes.
    bound_->content = BlobCopy{OpenBlobReader(result.BlobHandles(), *cell.blob), IsTextColumn(result.columns[field.index_])};
  } else {
    SetValue(cell.value);
  }
}

// ---- Query ----

Query::Query(Connection& connection) : connection_(connection) {}

Query::~Query() = default;

// The same text already converted keeps its parameters and their values along with the prepared
// statement. Otherwise everything is rebuilt: ":A, :b, :a" gives the parameters {A, b} and the
// placeholders {0, 1, 0}. The prepared statement and any insert request from PrepareInsert are
// dropped.
void Query::SetSQL(const std::string& cp932) {
  if (cp932 == sql_ && !sentSql_.empty()) return;
  auto [sent, names] = db::Placeholders(cp932);
  sql_ = cp932;
  sentSql_ = text::ToUtf8(sent);
  params_.clear();
  placeholders_.clear();
  for (const std::string& name : names) {
    auto same = std::find_if(params_.begin(), params_.end(), [&](const Param& p) { return AsciiLower(p.Name()) == AsciiLower(name); });
    if (same == params_.end()) same = params_.insert(params_.end(), Param(name));
    placeholders_.push_back(static_cast<std::size_t>(same - params_.begin()));
  }
  prepared_.reset();
  store_.reset();
}

Param& Query::ParamAt(int index) {
  if (index < 0 || index >= ParamCount()) throw UsageError("There is no parameter number " + std::to_string(index));
  return params_[static_cast<std::size_t>(index)];
}

// The first parameter whose name matches ASCII-case-insensitively.
Param& Query::ParamByName(const std::string& name) {
  for (Param& param : params_) {
    if (AsciiLower(param.Name()) == AsciiLower(name)) return param;
  }
  throw UsageError("Parameter '" + name + "' not found");
}

// One pointer for each "?" in text order, pointing into params_. They are valid only until params_
// is rebuilt.
std::vector<Param*> Query::Placeholders() {
  std::vector<Param*> bound;
  for (std::size_t index : placeholders_) bound.push_back(&params_[index]);
  return bound;
}

// Closing first means a failure anywhere below leaves the query inactive, because result_ is set
// only at the end.
void Query::Open() {
  Close();
  Handles& handles = Attached(connection_);
  const std::string& sql = sentSql_;
  auto statement = std::make_unique<Statement>(handles, sql);
  if (!statement->ReturnsRows()) throw UsageError("The statement returns no result set: " + sql_);

  // The table whose columns can be modified; rows are written only through a result read in full.
  const std::string liveTable = RequestLive ? LiveTable(statement->Columns()) : "";
  bool dbKeyAdded = false;  // as the last column, whatever the table's own columns are called
  if (!liveTable.empty() && !UniDirectional) {
    std::string live = WithDbKey(sql, statement->Columns());
    // If the server rejects the DB_KEY version, the first statement stays and dbKeyAdded stays
    // false. Edit is then refused while Append still works.
    try {
      if (!live.empty()) statement = std::make_unique<Statement>(handles, live);
      dbKeyAdded = !live.empty();
    } catch (const DatabaseError&) {
      // A SELECT the server takes only as it stands (GROUP BY, FIRST...): its rows can be appended, not edited.
    }
  }
  std::vector<std::string> computed;
  if (!liveTable.empty()) {
    // Columns declared COMPUTED BY in the live table are found here and become read-only fields,
    // matched by sqlName.
    Statement lookup(handles,
                     "SELECT RF.RDB$FIELD_NAME FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                     "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = ? AND F.RDB$COMPUTED_BLR IS NOT NULL");
    Param relation("TABLE");
    relation.SetValue(NativeText{liveTable});
    for (const auto& row : lookup.FetchAll({&relation})) computed.push_back(std::get<NativeText>(row[0].value).utf8);
  }

  auto result = std::make_unique<Result>(handles);
  result->columns = statement->Columns();
  result->table = liveTable;
  // A field is read-only when it is an expression or from another table, when it is the added
  // DB_KEY, or when it is computed.
  for (std::size_t i = 0; i < result->columns.size(); ++i) {
    const ColumnInfo& column = result->columns[i];
    bool ofTable = !liveTable.empty() && column.relName == liveTable;
    bool isDbKey = dbKeyAdded && i + 1 == result->columns.size();
    if (isDbKey) result->dbKey = i;
    bool isComputed = std::find(computed.begin(), computed.end(), column.sqlName) != computed.end();
    bool readOnly = !ofTable || isDbKey || isComputed;
    result->fields.emplace_back(new Field(*this, i, column.alias, readOnly, column.type == SQL_BLOB));
  }
  result->pending.resize(result->columns.size());
  // Forward-only: the statement executes, starts reading ahead and fetches the first row now, so
  // Eof is known at once. `fetched` counts the rows seen, and the statement moves into the result.
  if (UniDirectional) {
    statement->Execute(Placeholders());
    statement->StartReadingAhead();
    result->eof = !statement->Fetch();
    result->fetched = result->eof ? 0 : 1;
    result->cursor = std::move(statement);
  } else {
    // Otherwise every row is fetched now, and the statement is dropped when Open returns.
    result->rows = statement->FetchAll(Placeholders());
    result->eof = result->rows.empty();
  }
  result_ = std::move(result);
}

void Query::Close() { result_.reset(); }

bool Query::Active() const { return result_ != nullptr; }

// After PrepareInsert, the row goes through the compiled store request. Otherwise the prepared
// statement is reused while it belongs to the current attachment and is prepared again after a
// reconnect. With AutoCommit, each call commits.
void Query::ExecSQL() {
  Handles& handles = Attached(connection_);
  if (store_) {
    store_->Send(Placeholders());
  } else {
    if (!prepared_ || !prepared_->Of(handles)) prepared_ = std::make_unique<Statement>(handles, sentSql_);
    prepared_->Execute(Placeholders());
  }
  if (connection_.AutoCommit) connection_.Commit();
}

// Each field must belong to this query and be writable. There is one parameter, named after its
// field, for each column in the given order, and the placeholders are the identity. sql_ shows the
// INSERT text, though ExecSQL sends rows through the store request.
void Query::PrepareInsert(const std::vector<Field*>& fields) {
  if (!result_ || result_->table.empty()) throw UsageError("The result of this query cannot be modified");
  std::vector<ColumnInfo> columns;
  std::vector<std::string> names;
  std::vector<Param> params;
  for (Field* field : fields) {
    if (&field->query_ != this || field->ReadOnly()) {
      throw UsageError("The field " + field->FieldName() + " cannot be modified");
    }
    columns.push_back(result_->columns[field->index_]);
    names.push_back(columns.back().sqlName);
    params.emplace_back(field->FieldName());
  }
  const std::string sql = InsertSql(result_->table, names);
  store_ = std::make_unique<StoreRequest>(Attached(connection_), result_->table, std::move(columns));
  prepared_.reset();
  sql_ = text::FromUtf8(sql);
  sentSql_ = sql;
  params_ = std::move(params);
  placeholders_.clear();
  for (std::size_t i = 0; i < params_.size(); ++i) placeholders_.push_back(i);
}

// A forward-only result counts only the rows fetched so far, not the total.
int Query::RecordCount() const {
  if (!result_) return 0;
  return static_cast<int>(result_->cursor ? result_->fetched : result_->rows.size());
}

// Pending changes are posted first. A forward-only result can only stay on its first row, and only
// while no later row has been fetched.
void Query::First() {
  if (!result_) return;
  if (result_->state != State::Browse) Post();
  if (result_->cursor) {
    if (result_->fetched > 1) result_->RefuseForwardOnly("go back to its first row");
    return;
  }
  result_->current = 0;
  result_->eof = result_->rows.empty();
}

// Past the last row, eof is set but `current` stays on that row.
void Query::Next() {
  if (!result_) return;
  if (result_->state != State::Browse) Post();
  if (result_->cursor) {
    if (result_->eof) return;
    result_->eof = !result_->cursor->Fetch();
    if (!result_->eof) ++result_->fetched;
  } else if (result_->current + 1 < result_->rows.size()) {
    ++result_->current;
  } else {
    result_->eof = true;
  }
}

bool Query::Eof() const { return !result_ || result_->eof; }

// A 1-based position; 0 with no rows.
int Query::RecNo() const {
  if (!result_) return 0;
  if (result_->cursor) return static_cast<int>(result_->fetched);
  return result_->rows.empty() ? 0 : static_cast<int>(result_->current) + 1;
}

int Query::FieldCount() const { return result_ ? static_cast<int>(result_->fields.size()) : 0; }

Field& Query::FieldAt(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw UsageError("There is no field number " + std::to_string(index));
  }
  return *result_->fields[static_cast<std::size_t>(index)];
}

Field& Query::FieldByName(const std::string& cp932) {
  Field* field = FindField(cp932);
  if (!field) throw UsageError("Field '" + cp932 + "' not found");
  return *field;
}

// Both sides are compared as UTF-8 with ASCII letters lowered, so non-ASCII letters must match
// exactly.
Field* Query::FindField(const std::string& cp932) {
  if (!result_) return nullptr;
  // Field names compare as the platform's datasets compare them: ASCII letters in either case.
  std::string wanted = AsciiLower(text::ToUtf8(cp932));
  for (auto& field : result_->fields) {
    if (AsciiLower(field->NativeName()) == wanted) return field.get();
  }
  return nullptr;
}

Field* Query::FindNativeField(const std::string& utf8) {
  if (!result_) return nullptr;
  for (auto& field : result_->fields) {
    if (field->NativeName() == utf8) return field.get();
  }
  return nullptr;
}

Query::State Query::GetState() const { return result_ ? result_->state : State::Inactive; }

// Every column starts untouched, so columns never set are left out of the INSERT and the server
// fills them.
void Query::Append() {
  if (result_) result_->RefuseForwardOnly("take new rows");
  if (!result_ || result_->table.empty()) throw UsageError("The result of this query cannot be modified");
  if (result_->state != State::Browse) Post();
  result_->pending.assign(result_->columns.size(), std::nullopt);
  result_->state = State::Insert;
}

// Editing needs the DB_KEY column, because the UPDATE finds the row by it.
void Query::Edit() {
  if (result_) result_->RefuseForwardOnly("be edited");
  if (!result_ || result_->table.empty() || !result_->dbKey) {
    throw UsageError("The rows of this query cannot be modified");
  }
  if (result_->state != State::Browse) Post();
  if (result_->rows.empty()) throw UsageError("The query has no row to edit");
  result_->pending.assign(result_->columns.size(), std::nullopt);
  result_->state = State::Edit;
}

// Only the columns set in `pending` are written. An edit with no changes returns to browse without
// any statement, while an insert with none becomes DEFAULT VALUES.
void Query::Post() {
  if (!result_ || result_->state == State::Browse) throw UsageError("The query is not in edit or insert state");
  Result& result = *result_;
  const bool inserting = result.state == State::Insert;
  std::string assignments;
  std::vector<std::string> names;
  std::vector<Param> parameters;
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (!result.pending[i]) continue;
    const std::string& name = result.columns[i].sqlName;
    assignments += (assignments.empty() ? "" : ", ") + QuotedIdentifier(name) + " = ?";
    names.push_back(name);
    parameters.emplace_back(name).SetValue(*result.pending[i]);
  }
  if (!inserting && parameters.empty()) {
    result.state = State::Browse;
    return;
  }
  // The row as the database now holds it (defaults, computed columns) comes back through RETURNING.
  std::string returning;
  std::vector<std::size_t> returned;
  // Every column of the live table comes back, the DB_KEY column by its own name, and `returned`
  // maps each returned cell to its column.
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (result.columns[i].relName != result.table) continue;
    returning += std::string(returning.empty() ? " RETURNING " : ", ") +
                 (i == result.dbKey ? std::string("RDB$DB_KEY") : QuotedIdentifier(result.columns[i].sqlName));
    returned.push_back(i);
  }
  std::string sql;
  if (inserting) {
    sql = InsertSql(result.table, names);
  } else {
    sql = "UPDATE " + QuotedIdentifier(result.table) + " SET " + assignments + " WHERE RDB$DB_KEY = ?";
    // The key of the cached row is bound last, for the "?" of WHERE.
    parameters.emplace_back("RDB$DB_KEY").SetValue(result.rows[result.current][*result.dbKey].value);
  }
  Statement statement(Attached(connection_), sql + returning);
  std::vector<Param*> bound;
  for (Param& parameter : parameters) bound.push_back(&parameter);
  std::vector<Cell> cells = statement.ExecuteReturning(bound);

  // A new row starts all NULL, and an edited row keeps its old cells. Columns that are not from
  // the table, such as expressions, are not refreshed.
  std::vector<Cell> row = inserting ? std::vector<Cell>(result.columns.size()) : result.rows[result.current];
  for (std::size_t j = 0; j < returned.size(); ++j) row[returned[j]] = cells[j];
  // A NULL key coming back is taken to mean the UPDATE matched no row. The throw leaves the cache
  // unchanged and the query still in edit state, and nothing is committed.
  if (!inserting && std::holds_alternative<std::monostate>(row[*result.dbKey].value)) {
    throw ServerError("The row to be changed is no longer in the table " + text::FromUtf8(result.table), 0, 0);
  }
  // The inserted row joins the end of the cached rows and becomes current, whatever the query's
  // order would place it.
  if (inserting) {
    result.rows.push_back(std::move(row));
    result.current = result.rows.size() - 1;
    result.eof = false;
  } else {
    result.rows[result.current] = std::move(row);
  }
  result.state = State::Browse;
  if (connection_.AutoCommit) connection_.Commit();
}

// Surrounding double quotes are removed from the name. The CP932 display text of each non-NULL
// cell is compared exactly, reading BLOBs in full for each row. With no match, the position stays
// as it was.
bool Query::Locate(const std::string& fieldName, const std::string& value) {
  std::string name = fieldName;
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  Field& field = FieldByName(name);
  result_->RefuseForwardOnly("be searched");
  if (result_->state != State::Browse) Post();
  const ColumnInfo& column = result_->columns[field.index_];
  for (std::size_t row = 0; row < result_->rows.size(); ++row) {
    const Cell& cell = result_->rows[row][field.index_];
    if (!cell.blob && std::holds_alternative<std::monostate>(cell.value)) continue;
    if (DisplayText(column, result_->ValueOf(cell)) == value) {
      result_->current = row;
      result_->eof = false;
      return true;
    }
  }
  return false;
}

std::unique_ptr<BlobReader> Query::OpenBlob(const std::string& fieldName) {
  Field& field = FieldByName(fieldName);
  if (!field.IsBlob()) throw UsageError("The field " + field.FieldName() + " is not a BLOB field");
  Result& result = *result_;
  // A pending value is served from memory: bytes as they are, text as its UTF-8, and other values
  // as their text form.
  if (result.state != State::Browse && result.pending[field.index_]) {
    Value value = *result.pending[field.index_];
    if (const auto* b = std::get_if<Bytes>(&value)) return MemoryBlobReader(b->data);
    if (const auto* t = std::get_if<NativeText>(&value)) return MemoryBlobReader(t->utf8);
    return MemoryBlobReader(ValueText(value));
  }
  // With no row, in insert state, or for a NULL BLOB, the stream is empty.
  if (!result.HasRow() || result.state == State::Insert) return MemoryBlobReader("");
  const Cell cell = result.CurrentCell(field.index_);
  if (!cell.blob) return MemoryBlobReader("");
  return OpenBlobReader(result.BlobHandles(), *cell.blob);
}

// Embedded quotes are doubled and the case is kept, so a"b becomes "a""b".
std::string QuotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string(2, c) : std::string(1, c);
  return quoted + "\"";
}

}  // namespace db
