// Statements, values and BLOBs on the client API.
#include "platform/db/native.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/text/sjis.h"

namespace db {

namespace {

constexpr unsigned short kSegmentSize = 65535;
constexpr int kIscTimeUnitsPerSecond = 10000;
constexpr short kMaxTextParameter = std::numeric_limits<short>::max();

// The DateTime of 1858-11-17, Firebird's day 0.
text::DateTime IscEpoch() {
  static const text::DateTime epoch = text::EncodeDateTime({1858, 11, 17});
  return epoch;
}

void SetTimeParts(text::DateTimeParts& parts, ISC_TIME time) {
  parts.hour = static_cast<int>(time / (3600u * kIscTimeUnitsPerSecond));
  parts.minute = static_cast<int>(time / (60u * kIscTimeUnitsPerSecond) % 60);
  parts.second = static_cast<int>(time / kIscTimeUnitsPerSecond % 60);
  parts.millisecond = static_cast<int>(time / 10 % 1000);
}

std::string Name(const char* name, short length) {
  return std::string(name, static_cast<std::size_t>(std::max<short>(0, std::min<short>(length, 31))));
}

std::string TrimTrailingBlanks(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::int64_t IntegerAt(const char* data, short type) {
  switch (type) {
    case SQL_SHORT: { ISC_SHORT v; std::memcpy(&v, data, sizeof v); return v; }
    case SQL_LONG: { ISC_LONG v; std::memcpy(&v, data, sizeof v); return v; }
    default: { ISC_INT64 v; std::memcpy(&v, data, sizeof v); return v; }
  }
}

template <class T>
T At(const char* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

// The bytes a BLOB parameter stores for `value`.
std::string BlobContent(const Value& value) {
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  return ValueText(value);
}

ISC_QUAD WriteBlob(Connection::Handles& handles, const std::string& bytes) {
  const FbClient& client = *handles.client;
  Status status(client);
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  client.isc_create_blob2(status.Vector(), &handles.attachment, &handles.transaction, &blob, &id, 0, nullptr);
  status.Check("isc_create_blob2");
  for (std::size_t at = 0; at < bytes.size(); at += kSegmentSize) {
    auto length = static_cast<unsigned short>(std::min<std::size_t>(kSegmentSize, bytes.size() - at));
    client.isc_put_segment(status.Vector(), &blob, length, bytes.data() + at);
    if (status.Failed()) {
      Status ignored(client);
      client.isc_cancel_blob(ignored.Vector(), &blob);
      status.Check("isc_put_segment");
    }
  }
  client.isc_close_blob(status.Vector(), &blob);
  status.Check("isc_close_blob");
  return id;
}

class SegmentReader : public BlobReader {
 public:
  SegmentReader(Connection::Handles& handles, ISC_QUAD id) : handles_(handles), client_(*handles.client) {
    Status status(client_);
    client_.isc_open_blob2(status.Vector(), &handles_.attachment, &handles_.transaction, &blob_, &id, 0, nullptr);
    status.Check("isc_open_blob2");
  }
  ~SegmentReader() override {
    Status ignored(client_);
    if (blob_) client_.isc_close_blob(ignored.Vector(), &blob_);
  }
  std::size_t Read(char* buffer, std::size_t size) override {
    while (!end_ && size > 0) {
      unsigned short actual = 0;
      Status status(client_);
      auto wanted = static_cast<unsigned short>(std::min<std::size_t>(size, kSegmentSize));
      client_.isc_get_segment(status.Vector(), &blob_, &actual, wanted, buffer);
      if (status.Code() == isc_segstr_eof) {
        end_ = true;
      } else if (status.Code() != isc_segment) {
        status.Check("isc_get_segment");
      }
      if (actual > 0) return actual;
    }
    return 0;
  }

 private:
  Connection::Handles& handles_;
  const FbClient& client_;
  isc_blob_handle blob_ = 0;
  bool end_ = false;
};

class StringReader : public BlobReader {
 public:
  explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Connection::Handles& Attached(Connection& connection) {
  if (!connection.Connected()) throw DatabaseError("The database connection is not open", 0, 0);
  return connection.Native();
}

Sqlda::Sqlda(int capacity) : storage_(XSQLDA_LENGTH(capacity)) {
  get()->version = SQLDA_VERSION1;
  get()->sqln = static_cast<ISC_SHORT>(capacity);
}

void Sqlda::AllocateBuffers() {
  for (int i = 0; i < Count(); ++i) {
    XSQLVAR& var = Var(i);
    std::size_t size = static_cast<std::size_t>(var.sqllen) + ((var.sqltype & ~1) == SQL_VARYING ? 2 : 0);
    Buffer(i, size);
  }
}

char* Sqlda::Buffer(int index, std::size_t size) {
  buffers_.resize(static_cast<std::size_t>(Count()));
  indicators_.resize(static_cast<std::size_t>(Count()));
  auto& buffer = buffers_[static_cast<std::size_t>(index)];
  buffer.assign(std::max<std::size_t>(size, 8), 0);
  XSQLVAR& var = Var(index);
  var.sqldata = buffer.data();
  indicators_[static_cast<std::size_t>(index)] = 0;
  var.sqlind = &indicators_[static_cast<std::size_t>(index)];
  return buffer.data();
}

Statement::Statement(Connection::Handles& handles, const std::string& utf8Sql)
    : handles_(handles), client_(*handles.client) {
  Status status(client_);
  client_.isc_dsql_allocate_statement(status.Vector(), &handles_.attachment, &statement_.value);
  status.Check("isc_dsql_allocate_statement");
  client_.isc_dsql_prepare(status.Vector(), &handles_.transaction, &statement_.value, 0, utf8Sql.c_str(),
                           SQL_DIALECT_V6, output_.get());
  status.Check("isc_dsql_prepare");
  if (!output_.Complete()) {
    output_ = Sqlda(output_.Count());
    client_.isc_dsql_describe(status.Vector(), &statement_.value, SQLDA_VERSION1, output_.get());
    status.Check("isc_dsql_describe");
  }
  output_.AllocateBuffers();

  const char item = isc_info_sql_stmt_type;
  char info[16] = {};
  client_.isc_dsql_sql_info(status.Vector(), &statement_.value, 1, &item, sizeof info, info);
  status.Check("isc_dsql_sql_info");
  if (info[0] == isc_info_sql_stmt_type) {
    short length = static_cast<short>(client_.isc_vax_integer(info + 1, 2));
    long type = client_.isc_vax_integer(info + 3, length);
    returnsRows_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  }

  for (int i = 0; i < output_.Count(); ++i) {
    const XSQLVAR& var = output_.Var(i);
    columns_.push_back({Name(var.aliasname, var.aliasname_length), Name(var.sqlname, var.sqlname_length),
                        Name(var.relname, var.relname_length), static_cast<short>(var.sqltype & ~1), var.sqlsubtype,
                        var.sqlscale});
  }
}

Statement::Handle::~Handle() {
  Status ignored(client);
  if (value) client.isc_dsql_free_statement(ignored.Vector(), &value, DSQL_drop);
}

void Statement::Bind(Sqlda& input, const std::vector<Value>& parameters) {
  Status status(client_);
  client_.isc_dsql_describe_bind(status.Vector(), &statement_.value, SQLDA_VERSION1, input.get());
  status.Check("isc_dsql_describe_bind");
  if (!input.Complete()) {
    input = Sqlda(input.Count());
    client_.isc_dsql_describe_bind(status.Vector(), &statement_.value, SQLDA_VERSION1, input.get());
    status.Check("isc_dsql_describe_bind");
  }
  if (static_cast<std::size_t>(input.Count()) != parameters.size()) {
    throw DatabaseError("The statement expects " + std::to_string(input.Count()) + " parameters", 0, 0);
  }
  for (int i = 0; i < input.Count(); ++i) {
    const Value& value = parameters[static_cast<std::size_t>(i)];
    XSQLVAR& var = input.Var(i);
    const short described = static_cast<short>(var.sqltype & ~1);
    auto set = [&](short type, short length, short scale, short subtype) {
      var.sqltype = static_cast<ISC_SHORT>(type | 1);
      var.sqllen = length;
      var.sqlscale = scale;
      var.sqlsubtype = subtype;
      return input.Buffer(i, static_cast<std::size_t>(length));
    };
    if (std::holds_alternative<std::monostate>(value)) {
      set(described, var.sqllen, var.sqlscale, var.sqlsubtype);
      *var.sqlind = -1;
    } else if (described == SQL_BLOB) {
      ISC_QUAD id = WriteBlob(handles_, BlobContent(value));
      std::memcpy(set(SQL_BLOB, sizeof id, 0, var.sqlsubtype), &id, sizeof id);
    } else if (const auto* i64 = std::get_if<std::int64_t>(&value)) {
      std::memcpy(set(SQL_INT64, 8, 0, 0), i64, 8);
    } else if (const auto* scaled = std::get_if<Scaled>(&value)) {
      std::memcpy(set(SQL_INT64, 8, static_cast<short>(scaled->scale), 0), &scaled->value, 8);
    } else if (value.index() == kFloatIndex) {
      std::memcpy(set(SQL_DOUBLE, 8, 0, 0), &std::get<kFloatIndex>(value), 8);
    } else if (value.index() == kDateTimeIndex) {
      ISC_TIMESTAMP stamp = ToIscTimestamp(std::get<kDateTimeIndex>(value));
      std::memcpy(set(SQL_TIMESTAMP, sizeof stamp, 0, 0), &stamp, sizeof stamp);
    } else {
      const auto* native = std::get_if<NativeText>(&value);
      const std::string& bytes = native ? native->utf8 : std::get<Bytes>(value).data;
      if (bytes.size() > static_cast<std::size_t>(kMaxTextParameter)) {
        throw DatabaseError("A text of " + std::to_string(bytes.size()) + " bytes is too long for a column", 0, 0);
      }
      auto length = static_cast<short>(bytes.size());
      std::memcpy(set(SQL_TEXT, length, 0, native ? kCharsetUtf8 : kCharsetOctets), bytes.data(), bytes.size());
    }
  }
}

void Statement::Execute(const std::vector<Value>& parameters) {
  Sqlda input(std::max<int>(1, static_cast<int>(parameters.size())));
  Bind(input, parameters);
  Status status(client_);
  client_.isc_dsql_execute(status.Vector(), &handles_.transaction, &statement_.value, SQLDA_VERSION1,
                           input.Count() ? input.get() : nullptr);
  status.Check("isc_dsql_execute");
}

std::vector<std::vector<Cell>> Statement::FetchAll(const std::vector<Value>& parameters) {
  Execute(parameters);
  std::vector<std::vector<Cell>> rows;
  Status status(client_);
  while (client_.isc_dsql_fetch(status.Vector(), &statement_.value, SQLDA_VERSION1, output_.get()) == 0) {
    rows.push_back(ReadRow());
  }
  status.Check("isc_dsql_fetch");
  return rows;
}

std::vector<Cell> Statement::ExecuteReturning(const std::vector<Value>& parameters) {
  Sqlda input(std::max<int>(1, static_cast<int>(parameters.size())));
  Bind(input, parameters);
  Status status(client_);
  client_.isc_dsql_execute2(status.Vector(), &handles_.transaction, &statement_.value, SQLDA_VERSION1,
                            input.Count() ? input.get() : nullptr, output_.get());
  status.Check("isc_dsql_execute2");
  return ReadRow();
}

std::vector<Cell> Statement::ReadRow() {
  std::vector<Cell> row(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const XSQLVAR& var = output_.Var(static_cast<int>(i));
    const ColumnInfo& column = columns_[i];
    Cell& cell = row[i];
    if ((var.sqltype & 1) && *var.sqlind < 0) continue;
    const char* data = var.sqldata;
    switch (column.type) {
      case SQL_TEXT:
      case SQL_VARYING: {
        std::string bytes = column.type == SQL_TEXT
                                ? std::string(data, static_cast<std::size_t>(var.sqllen))
                                : std::string(data + 2, static_cast<std::size_t>(At<unsigned short>(data)));
        if ((column.subtype & 0xFF) == kCharsetOctets) {
          cell.value = Bytes{std::move(bytes)};
        } else {
          cell.value = NativeText{column.type == SQL_TEXT ? TrimTrailingBlanks(std::move(bytes)) : std::move(bytes)};
        }
        break;
      }
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        if (column.scale < 0) {
          cell.value = Scaled{IntegerAt(data, column.type), column.scale};
        } else {
          cell.value = IntegerAt(data, column.type);
        }
        break;
      case SQL_FLOAT:
        cell.value.emplace<kFloatIndex>(At<float>(data));
        break;
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        cell.value.emplace<kFloatIndex>(At<double>(data));
        break;
      case SQL_TIMESTAMP: {
        auto stamp = At<ISC_TIMESTAMP>(data);
        cell.value.emplace<kDateTimeIndex>(FromIscTimestamp(stamp.timestamp_date, stamp.timestamp_time));
        break;
      }
      case SQL_TYPE_DATE:
        cell.value.emplace<kDateTimeIndex>(FromIscTimestamp(At<ISC_DATE>(data), 0));
        break;
      case SQL_TYPE_TIME:
        cell.value.emplace<kDateTimeIndex>(FromIscTime(At<ISC_TIME>(data)));
        break;
      case SQL_BOOLEAN:
        cell.value = static_cast<std::int64_t>(data[0] != 0);
        break;
      case SQL_BLOB:
        cell.blob = At<ISC_QUAD>(data);
        break;
      case SQL_NULL:
        break;
      default:
        throw DatabaseError(text::FromUtf8("The column " + column.alias + " has a type the program cannot read (" +
                                           std::to_string(column.type) + ")"),
                            0, 0);
    }
  }
  return row;
}

std::unique_ptr<BlobReader> OpenBlobReader(Connection::Handles& handles, const ISC_QUAD& id) {
  return std::make_unique<SegmentReader>(handles, id);
}

std::unique_ptr<BlobReader> MemoryBlobReader(std::string bytes) {
  return std::make_unique<StringReader>(std::move(bytes));
}

text::DateTime FromIscTimestamp(ISC_DATE date, ISC_TIME time) {
  text::DateTimeParts parts = text::DecodeDateTime(IscEpoch() + date);
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

text::DateTime FromIscTime(ISC_TIME time) {
  text::DateTimeParts parts;
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

ISC_TIMESTAMP ToIscTimestamp(text::DateTime value) {
  text::DateTimeParts parts = text::DecodeDateTime(value);
  double day = text::EncodeDateTime({parts.year, parts.month, parts.day});
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(std::llround(day - IscEpoch()));
  stamp.timestamp_time = static_cast<ISC_TIME>(((parts.hour * 60 + parts.minute) * 60 + parts.second) *
                                                    kIscTimeUnitsPerSecond +
                                                parts.millisecond * 10);
  return stamp;
}

std::string ValueText(const Value& value, short type) {
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (value.index() == kFloatIndex) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", std::get<kFloatIndex>(value));
    return buffer;
  }
  if (const auto* s = std::get_if<Scaled>(&value)) {
    bool negative = s->value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(s->value)
                                            : static_cast<unsigned long long>(s->value);
    std::string number = std::to_string(magnitude);
    if (s->scale >= 0) {
      number.append(static_cast<std::size_t>(s->scale), '0');
    } else {
      auto decimals = static_cast<std::size_t>(-s->scale);
      if (number.size() <= decimals) number.insert(0, decimals - number.size() + 1, '0');
      number.insert(number.size() - decimals, ".");
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
    }
    return (negative && number != "0" ? "-" : "") + number;
  }
  if (value.index() == kDateTimeIndex) {
    text::DateTimeParts p = text::DecodeDateTime(std::get<kDateTimeIndex>(value));
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", p.year, p.month, p.day);
    std::snprintf(time, sizeof time, "%d:%02d:%02d", p.hour, p.minute, p.second);
    if (type == SQL_TYPE_DATE) return date;
    if (type == SQL_TYPE_TIME) return time;
    bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0;
    return midnight ? date : std::string(date) + " " + time;
  }
  return "";
}

}  // namespace db
