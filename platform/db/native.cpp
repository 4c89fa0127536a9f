// Statements, values and BLOBs on the client API.
#include "native.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/text/sjis.h"

namespace db {

namespace {

// One segment call moves at most this many bytes, since the client takes a segment's length as an
// unsigned short; WriteBlob's loop relies on this when it casts each chunk's length.
constexpr unsigned short kSegmentSize = 65535;
// An ISC_TIME counts ten-thousandths of a second since midnight; SetTimeParts and ToIscTimestamp
// both convert with this count.
constexpr int kIscTimeUnitsPerSecond = 10000;
// 32767 bytes: the limit ReadShortBlob and Encode hold every non-BLOB parameter to.
constexpr short kMaxTextParameter = std::numeric_limits<short>::max();

// The days of 1858-11-17, Firebird's day 0, as a date-time counts them.
double IscEpoch() {
  // Computed once, on the first call, and reused by every conversion between ISC dates and
  // date-times.
  static const double epoch = text::EncodeDateTime({1858, 11, 17}).Days();
  return epoch;
}

// Splits a time of day into its parts and overwrites only the clock fields of `parts`. Example:
// 45296789 gives hour 1, minute 75 % 60 = 15, second 4529 % 60 = 29 and millisecond 4529678 % 1000
// = 678; the last tenth of a millisecond is dropped.
void SetTimeParts(text::DateTimeParts& parts, ISC_TIME time) {
  parts.hour = static_cast<int>(time / (3600u * kIscTimeUnitsPerSecond));
  parts.minute = static_cast<int>(time / (60u * kIscTimeUnitsPerSecond) % 60);
  parts.second = static_cast<int>(time / kIscTimeUnitsPerSecond % 60);
  parts.millisecond = static_cast<int>(time / 10 % 1000);
}

// The length is clamped to 0..31, so a negative length gives an empty name and a length of 40
// gives only the first 31 bytes.
std::string Name(const char* name, short length) {
  return std::string(name, static_cast<std::size_t>(std::max<short>(0, std::min<short>(length, 31))));
}

// The bytes the client writes a column's value into: a VARCHAR's two length bytes included.
std::size_t BufferSize(const XSQLVAR& var) {
  // The nullable flag sits in the low bit of sqltype, so it is masked off before comparing.
  // Example: a VARCHAR with sqllen 10 takes 12 bytes, while a CHAR(10) takes 10.
  return static_cast<std::size_t>(var.sqllen) + ((var.sqltype & ~1) == SQL_VARYING ? 2 : 0);
}

// Reads an integer of the column's width and widens it; every type other than SHORT and LONG is
// read as 64 bits. memcpy lets the data sit at any alignment.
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
  // Texts give their UTF-8 bytes and byte strings their raw bytes. Every other kind is rendered by
  // ValueText, so a number stored in a BLOB becomes its decimal text.
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  return ValueText(value);
}

// Streams a stored BLOB through the client one segment call at a time. Read returns 0 only once
// the server has reported the end of the BLOB.
class SegmentReader : public BlobReader {
 public:
  SegmentReader(Handles& handles, const ISC_QUAD& id)
      : client_(*handles.client), blob_(BlobHandle::Open(handles, id)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // A call can come back with no bytes while the BLOB is not yet finished, so the loop asks
    // again instead of returning 0 too early.
    while (!end_ && size > 0) {
      unsigned short actual = 0;
      Status status(client_);
      auto wanted = static_cast<unsigned short>(std::min<std::size_t>(size, kSegmentSize));
      client_.isc_get_segment(status.Vector(), blob_.get(), &actual, wanted, buffer);
      // isc_segment means the buffer filled before the segment ended; the rest comes with the next
      // call, so it is not an error. Any other code goes to Check.
      if (status.Code() == isc_segstr_eof) {
        end_ = true;
      } else if (status.Code() != isc_segment) {
        status.Check("isc_get_segment");
      }
      // Bytes that arrive along with the end are still returned; end_ is already set, so the next
      // call returns 0 at once.
      if (actual > 0) return actual;
    }
    return 0;
  }

 private:
  const FbClient& client_;
  BlobHandle blob_;
  bool end_ = false;
};

// Serves a string's bytes in order. at_ only grows, by at most what remains, so the subtraction
// never wraps and an exhausted reader returns 0.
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

// A new BLOB of the transaction with the bytes of `source`, written segment by segment; discarded when the
// source or the server fails.
ISC_QUAD WriteBlob(Handles& handles, BlobReader& source) {
  const FbClient& client = *handles.client;
  ISC_QUAD id{};
  BlobHandle blob = BlobHandle::Create(handles, id);
  std::vector<char> segment(kSegmentSize);
  // The loop stops at the first Read that returns 0. The segment buffer is kSegmentSize bytes, so
  // the cast length always fits an unsigned short.
  while (std::size_t length = source.Read(segment.data(), segment.size())) {
    Status status(client);
    client.isc_put_segment(status.Vector(), blob.get(), static_cast<unsigned short>(length), segment.data());
    status.Check("isc_put_segment");
  }
  // The BLOB is closed before its id goes to a parameter; an exception thrown earlier skips this
  // close.
  blob.Close();
  return id;
}

// The whole content of a BLOB that goes into a column of another type; such a column holds a text of at most
// kMaxTextParameter bytes.
std::string ReadShortBlob(BlobReader& source) {
  std::string content;
  char buffer[4096];
  // The size is checked after each chunk. Example: a 40000-byte BLOB fails after its eighth
  // 4096-byte chunk, when 32768 bytes exceed 32767.
  while (std::size_t n = source.Read(buffer, sizeof buffer)) {
    content.append(buffer, n);
    if (content.size() > static_cast<std::size_t>(kMaxTextParameter)) {
      throw UsageError("A BLOB of more than " + std::to_string(kMaxTextParameter) +
                       " bytes is too long for a column that is no BLOB");
    }
  }
  return content;
}

// The bytes of a fetched text: a VARCHAR without its length, a CHAR without its padding (a binary CHAR keeps
// every byte).
std::string_view FetchedText(const XSQLVAR& var) {
  // The first two bytes of a VARCHAR's buffer hold its length; the text follows them.
  if ((var.sqltype & ~1) == SQL_VARYING) return {var.sqldata + 2, At<unsigned short>(var.sqldata)};
  std::string_view text(var.sqldata, static_cast<std::size_t>(var.sqllen));
  // find_last_not_of returns npos for an all-space CHAR, and npos + 1 wraps to 0, so the result is
  // empty. Example: "AB  " becomes "AB".
  if ((var.sqlsubtype & 0xFF) != kCharsetOctets) text = text.substr(0, text.find_last_not_of(' ') + 1);
  return text;
}

bool IsText(short type) { return type == SQL_TEXT || type == SQL_VARYING; }

// The value of a non-NULL column that is no BLOB; a text's bytes are `text`. `name` (UTF-8) names the column
// whose type cannot be read.
Value DecodeValue(short type, short scale, short subtype, const char* data, std::string_view text,
                  const std::string& name) {
  // `type` has the nullable bit cleared. `data` is read only for non-text types, and `text` only
  // for texts.
  switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
      if ((subtype & 0xFF) == kCharsetOctets) return Bytes{std::string(text)};
      return NativeText{std::string(text)};
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // A negative scale keeps the value exact: NUMERIC data 12345 with scale -2 becomes
      // Scaled{12345, -2}, which ValueText prints as 123.45.
      if (scale < 0) return Scaled{IntegerAt(data, type), scale};
      return IntegerAt(data, type);
    case SQL_FLOAT:
      return static_cast<double>(At<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return At<double>(data);
    case SQL_TIMESTAMP: {
      auto stamp = At<ISC_TIMESTAMP>(data);
      return FromIscTimestamp(stamp.timestamp_date, stamp.timestamp_time);
    }
    case SQL_TYPE_DATE:
      // A DATE becomes a date-time at midnight.
      return FromIscTimestamp(At<ISC_DATE>(data), 0);
    case SQL_TYPE_TIME:
      return FromIscTime(At<ISC_TIME>(data));
    case SQL_BOOLEAN:
      // A BOOLEAN is returned as the integer 0 or 1.
      return static_cast<std::int64_t>(data[0] != 0);
    case SQL_NULL:
      return std::monostate{};
    default:
      throw UsageError(text::FromUtf8("The column " + name + " has a type the program cannot read (" +
                                      std::to_string(type) + ")"));
  }
}

// `bound` as it is sent to a column of type `columnType` (SQL_*; `columnSubtype` its BLOB subtype): into a
// BLOB column every value goes as a new BLOB; from a BLOB into another column as the BLOB's text.
void Encode(Handles& handles, Param::Bound& bound, short columnType, short columnSubtype, Encoded& out) {
  out.null = false;
  out.scale = 0;
  out.subtype = 0;
  // own copies the bytes into out.storage and points out.bytes at that copy, so the view stays
  // valid as long as `out` does.
  auto own = [&](short type, std::string bytes, short subtype = 0) {
    out.type = type;
    out.subtype = subtype;
    out.storage = std::move(bytes);
    out.bytes = out.storage;
  };
  auto blob = [&](BlobReader& source) {
    const ISC_QUAD id = WriteBlob(handles, source);
    own(SQL_BLOB, std::string(reinterpret_cast<const char*>(&id), sizeof id), columnSubtype);
  };
  // view only points at the bound value's bytes without copying them, so `bound` must outlive the
  // use of `out`.
  auto view = [&](std::string_view bytes, short subtype) {
    out.type = SQL_TEXT;
    out.subtype = subtype;
    out.bytes = bytes;
  };
  auto number = [&](short type, const auto& value) {
    own(type, std::string(reinterpret_cast<const char*>(&value), sizeof value));
  };
  if (auto* copy = std::get_if<BlobCopy>(&bound.content)) {
    // Moving the reader out empties the BlobCopy, so a second Encode of the same parameter takes
    // this error. The reader is destroyed when this branch ends.
    if (!copy->source) throw UsageError("A BLOB copied into a parameter is written once; assign it again");
    const std::unique_ptr<BlobReader> source = std::move(copy->source);
    if (columnType == SQL_BLOB) {
      blob(*source);
    } else {
      // A BLOB headed for a non-BLOB column is read whole and sent as a CHAR, in UTF-8 when the
      // copy is marked as text and as octets otherwise.
      own(SQL_TEXT, ReadShortBlob(*source), copy->text ? kCharsetUtf8 : kCharsetOctets);
    }
  } else if (const auto* image = std::get_if<ColumnImage>(&bound.content)) {
    if (columnType == SQL_BLOB) {
      // A column image bound for a BLOB column is decoded to a Value first, so it is stored as its
      // text or bytes, not as its raw buffer.
      StringReader content(BlobContent(
          DecodeValue(image->type, image->scale, image->subtype, image->bytes.data(), image->bytes, "")));
      blob(content);
    } else {
      // In any other column the image keeps its source's type, scale and subtype, and its bytes
      // are sent as they are.
      out.type = image->type;
      out.scale = image->scale;
      out.subtype = image->subtype;
      out.bytes = image->bytes;
    }
  } else {
    const Value& value = std::get<Value>(bound.content);
    if (std::holds_alternative<std::monostate>(value)) {
      out.null = true;
    } else if (columnType == SQL_BLOB) {
      StringReader content(BlobContent(value));
      blob(content);
    } else if (const auto* i64 = std::get_if<std::int64_t>(&value)) {
      // Every integer is sent as a 64-bit value, whatever the width of the column.
      number(SQL_INT64, *i64);
    } else if (const auto* scaled = std::get_if<Scaled>(&value)) {
      number(SQL_INT64, scaled->value);
      out.scale = static_cast<short>(scaled->scale);
    } else if (const auto* real = std::get_if<double>(&value)) {
      number(SQL_DOUBLE, *real);
    } else if (const auto* dateTime = std::get_if<text::DateTime>(&value)) {
      number(SQL_TIMESTAMP, ToIscTimestamp(*dateTime));
    } else if (const auto* native = std::get_if<NativeText>(&value)) {
      view(native->utf8, kCharsetUtf8);
    } else {
      view(std::get<Bytes>(value).data, kCharsetOctets);
    }
  }
  // Applies to every kind of value; a BLOB id or a number, at 8 bytes each, always passes.
  if (out.bytes.size() > static_cast<std::size_t>(kMaxTextParameter)) {
    throw UsageError("A text of " + std::to_string(out.bytes.size()) + " bytes is too long for a column");
  }
  // A column's text fits its column; another needs room for as many characters as it has bytes, four bytes
  // each in UTF-8.
  const auto* image = std::get_if<ColumnImage>(&bound.content);
  // Example: a 10-byte UTF-8 text gets a capacity of 40, 10 raw bytes get 10, and an image of 5
  // bytes from a column of 20 gets 20.
  const std::size_t bytesPerCharacter = out.type == SQL_TEXT && out.subtype == kCharsetUtf8 ? 4 : 1;
  out.capacity = image ? std::max(out.bytes.size(), image->capacity) : out.bytes.size() * bytesPerCharacter;
}

// Rows fetched ahead of the caller: enough to keep both sides busy, few enough to hold little memory.
constexpr std::size_t kRowsAhead = 256;

}  // namespace

// Fetches the rows of an open cursor on a thread of its own, at most kRowsAhead ahead of the caller. Each row
// is copied out of the output XSQLDA, which only this thread uses meanwhile; the caller reads the current row
// through XSQLVARs that point into its copy.
class ReadAhead {
 public:
  // Lays each row out as every column's buffer end to end. Example: an INTEGER then a VARCHAR(10)
  // give offsets 0 and 4 and a row of 16 bytes. current_ starts as copies of the output XSQLVARs,
  // so types and lengths match and only the pointers change later.
  ReadAhead(const FbClient& client, isc_stmt_handle& statement, Sqlda& output)
      : client_(client), statement_(statement), output_(output) {
    for (int i = 0; i < output_.Count(); ++i) {
      const XSQLVAR& var = output_.Var(i);
      offsets_.push_back(rowSize_);
      rowSize_ += BufferSize(var);
      current_.push_back(var);
    }
    thread_ = std::thread([this] { Run(); });
  }
  // Stops the thread once the fetch it is in has returned.
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      // Run reads stop_ only under this lock, before each fetch, so a fetch already running
      // completes first; a Run that is waiting for room sees stop_ in its wait predicate.
      stop_ = true;
    }
    changed_.notify_all();
    // If Run has already returned at the end of the cursor, join returns at once.
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Makes the next row current; false after the last one. Raises the error the fetching met, after the rows
  // fetched before it.
  bool Next() {
    std::unique_lock lock(mutex_);
    // An error is stored together with end_, and only once rows_ is empty, so every row fetched
    // before the error is handed out first.
    changed_.wait(lock, [&] { return !rows_.empty() || end_; });
    if (rows_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    // The previous row's buffers go back to Run for reuse, which saves an allocation per row; the
    // first call returns an empty Row.
    spare_.push_back(std::move(currentRow_));
    currentRow_ = std::move(rows_.front());
    rows_.pop_front();
    // The reader waits for half the rows to be taken: one wake-up per many rows, not per row.
    const bool wake = rows_.size() == kRowsAhead / 2;
    lock.unlock();
    if (wake) changed_.notify_all();
    // current_ and currentRow_ are used only by the caller's thread, so they are repointed after
    // the lock is released.
    for (std::size_t i = 0; i < current_.size(); ++i) {
      current_[i].sqldata = currentRow_.data.data() + offsets_[i];
      current_[i].sqlind = &currentRow_.nulls[i];
    }
    return true;
  }
  const XSQLVAR& Current(std::size_t index) const { return current_[index]; }

 private:
  struct Row {
    std::vector<char> data;    // every column's buffer, one after another
    std::vector<short> nulls;  // every column's NULL indicator
  };

  void Run() {
    for (;;) {
      Row row;
      {
        std::unique_lock lock(mutex_);
        // The reader blocks only when 256 rows are queued, and resumes once 128 remain or the
        // destructor asks it to stop.
        if (rows_.size() >= kRowsAhead) changed_.wait(lock, [&] { return stop_ || rows_.size() <= kRowsAhead / 2; });
        if (stop_) return;
        if (!spare_.empty()) {
          row = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      Status status(client_);
      // The fetch runs outside the lock so the caller keeps taking rows meanwhile. A return of 100
      // marks the end of the cursor.
      const ISC_STATUS fetched = client_.isc_dsql_fetch(status.Vector(), &statement_, SQLDA_VERSION1, output_.get());
      std::exception_ptr error;
      if (fetched == 0) {
        CopyOut(row);
      } else if (fetched != 100) {
        // Check raises the fetch error here; it is captured so that Next can rethrow it on the
        // caller's thread.
        try {
          status.Check("isc_dsql_fetch");
        } catch (...) {
          error = std::current_exception();
        }
      }
      bool wake = true;
      {
        std::lock_guard lock(mutex_);
        if (fetched == 0) {
          rows_.push_back(std::move(row));
          wake = rows_.size() == 1;  // the caller waits only for an empty queue
        } else {
          // At the end, whether normal or by error, end_ is set and the thread returns; error_
          // stays null on a normal end.
          end_ = true;
          error_ = error;
        }
      }
      if (wake) changed_.notify_all();
      if (fetched != 0) return;
    }
  }

  void CopyOut(Row& row) {
    row.data.resize(rowSize_);
    row.nulls.resize(current_.size());
    for (std::size_t i = 0; i < current_.size(); ++i) {
      const XSQLVAR& var = output_.Var(static_cast<int>(i));
      std::memcpy(row.data.data() + offsets_[i], var.sqldata, BufferSize(var));
      // A column that is not nullable has no indicator to read, so its copy records 0 (not NULL).
      row.nulls[i] = (var.sqltype & 1) ? *var.sqlind : 0;
    }
  }

  const FbClient& client_;
  isc_stmt_handle& statement_;
  Sqlda& output_;
  // The start of each column in a Row.data, matching the XSQLVARs of output_.
  std::vector<std::size_t> offsets_;
  std::size_t rowSize_ = 0;
  Row currentRow_;
  // The caller's XSQLVARs, pointed at currentRow_ by Next and read through Current.
  std::vector<XSQLVAR> current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Rows fetched but not yet taken, oldest first; guarded by mutex_, like every member below it.
  std::deque<Row> rows_;
  // Buffers of rows already taken, reused by Run.
  std::vector<Row> spare_;
  bool end_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // started last, with everything it uses in place
};

// Reserves room for `capacity` XSQLVARs; sqln tells the client how many XSQLVARs fit.
Sqlda::Sqlda(int capacity) : storage_(XSQLDA_LENGTH(capacity)) {
  get()->version = SQLDA_VERSION1;
  get()->sqln = static_cast<ISC_SHORT>(capacity);
}

void Sqlda::AllocateBuffers() {
  // Gives each column a buffer of its full width, VARCHAR length bytes included, so any fetched
  // value fits.
  for (int i = 0; i < Count(); ++i) Buffer(i, BufferSize(Var(i)));
}

// resize keeps existing entries. Each buffer is reallocated, zero-filled, at least 8 bytes long
// (room for any 8-byte value), and its indicator reset to 0 (not NULL).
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

// Prepares the SQL, then describes its columns and parameters, each twice when the first
// description does not fit. Output buffers are allocated here once for every later fetch.
Statement::Statement(Handles& handles, const std::string& utf8Sql)
    : handles_(handles), client_(*handles.client) {
  Status status(client_);
  client_.isc_dsql_prepare(status.Vector(), handles_.transaction.get(), statement_.get(), 0, utf8Sql.c_str(),
                           SQL_DIALECT_V6, output_.get());
  status.Check("isc_dsql_prepare");
  // When Complete reports the first description short, a Sqlda of Count entries replaces it and is
  // described again.
  if (!output_.Complete()) {
    output_ = Sqlda(output_.Count());
    client_.isc_dsql_describe(status.Vector(), statement_.get(), SQLDA_VERSION1, output_.get());
    status.Check("isc_dsql_describe");
  }
  output_.AllocateBuffers();
  client_.isc_dsql_describe_bind(status.Vector(), statement_.get(), SQLDA_VERSION1, input_.get());
  status.Check("isc_dsql_describe_bind");
  if (!input_.Complete()) {
    input_ = Sqlda(input_.Count());
    client_.isc_dsql_describe_bind(status.Vector(), statement_.get(), SQLDA_VERSION1, input_.get());
    status.Check("isc_dsql_describe_bind");
  }
  // Bind overwrites input_'s XSQLVARs with each value's own type, so the server's description is
  // kept here.
  for (int i = 0; i < input_.Count(); ++i) described_.push_back(input_.Var(i));

  const char item = isc_info_sql_stmt_type;
  char info[16] = {};
  // The reply is the item byte, a 2-byte little-endian length, then the value of that length,
  // which isc_vax_integer decodes.
  client_.isc_dsql_sql_info(status.Vector(), statement_.get(), 1, &item, sizeof info, info);
  status.Check("isc_dsql_sql_info");
  if (info[0] == isc_info_sql_stmt_type) {
    short length = static_cast<short>(client_.isc_vax_integer(info + 1, 2));
    long type = client_.isc_vax_integer(info + 3, length);
    // Only a SELECT, with or without FOR UPDATE, opens a cursor that Execute must later close.
    returnsRows_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  }

  for (int i = 0; i < output_.Count(); ++i) {
    const XSQLVAR& var = output_.Var(i);
    // Names longer than the XSQLVAR field are cut by Name; the type is stored with its nullable
    // bit cleared.
    columns_.push_back({Name(var.aliasname, var.aliasname_length), Name(var.sqlname, var.sqlname_length),
                        Name(var.relname, var.relname_length), static_cast<short>(var.sqltype & ~1), var.sqlsubtype,
                        var.sqlscale});
  }
}

Statement::~Statement() = default;

// Encodes each parameter against its described type and points input_ at the result. The count
// must match exactly, and each value's bytes are copied into input_'s own buffers.
void Statement::Bind(const std::vector<Param*>& parameters) {
  if (parameters.size() != described_.size()) {
    throw UsageError("The statement expects " + std::to_string(described_.size()) + " parameters");
  }
  encoded_.resize(parameters.size());
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    const int i = static_cast<int>(p);
    const XSQLVAR& described = described_[p];
    Encoded& value = encoded_[p];
    Encode(handles_, *parameters[p]->bound_, static_cast<short>(described.sqltype & ~1), described.sqlsubtype, value);
    XSQLVAR& var = input_.Var(i);
    if (value.null) {
      // A NULL keeps the described type, marked nullable, with an indicator of -1 and a buffer of
      // the described length.
      var = described;
      var.sqltype = static_cast<ISC_SHORT>(described.sqltype | 1);
      input_.Buffer(i, static_cast<std::size_t>(std::max<short>(described.sqllen, 0)));
      *var.sqlind = -1;
      continue;
    }
    // The value is sent in its own encoded type; the nullable bit makes the server read the
    // indicator that Buffer set to 0. For a text, sqllen is its byte length.
    var.sqltype = static_cast<ISC_SHORT>(value.type | 1);
    var.sqllen = static_cast<ISC_SHORT>(value.bytes.size());
    var.sqlscale = value.scale;
    var.sqlsubtype = value.subtype;
    std::memcpy(input_.Buffer(i, value.bytes.size()), value.bytes.data(), value.bytes.size());
  }
}

void Statement::Execute(const std::vector<Param*>& parameters) {
  // Destroying the read-ahead joins its thread, so no fetch runs while the statement is executed
  // again.
  readAhead_.reset();
  Bind(parameters);
  if (cursorOpen_) {
    // The cursor of the previous execution; closing one the server has already closed is no error here.
    Status ignored(client_);
    client_.isc_dsql_free_statement(ignored.Vector(), statement_.get(), DSQL_close);
    cursorOpen_ = false;
  }
  Status status(client_);
  client_.isc_dsql_execute(status.Vector(), handles_.transaction.get(), statement_.get(), SQLDA_VERSION1,
                           described_.empty() ? nullptr : input_.get());
  status.Check("isc_dsql_execute");
  // Records whether the next Execute must close a cursor first.
  cursorOpen_ = returnsRows_;
}

// Call after Execute; Fetch, CellAt and AssignColumn then read the thread's copies until the next
// Execute resets it.
void Statement::StartReadingAhead() { readAhead_ = std::make_unique<ReadAhead>(client_, *statement_.get(), output_); }

bool Statement::Fetch() {
  if (readAhead_) return readAhead_->Next();
  Status status(client_);
  // 100 means no more rows; any other failure is raised by Check.
  if (client_.isc_dsql_fetch(status.Vector(), statement_.get(), SQLDA_VERSION1, output_.get()) == 100) return false;
  status.Check("isc_dsql_fetch");
  return true;
}

// Execute resets any read-ahead, so these rows are fetched directly and decoded one row at a time.
std::vector<std::vector<Cell>> Statement::FetchAll(const std::vector<Param*>& parameters) {
  Execute(parameters);
  std::vector<std::vector<Cell>> rows;
  while (Fetch()) rows.push_back(CurrentRow());
  return rows;
}

std::vector<Cell> Statement::ExecuteReturning(const std::vector<Param*>& parameters) {
  Bind(parameters);
  Status status(client_);
  // execute2 writes its single result row straight into output_, so CurrentRow reads it without a
  // fetch and no cursor is opened.
  client_.isc_dsql_execute2(status.Vector(), handles_.transaction.get(), statement_.get(), SQLDA_VERSION1,
                            described_.empty() ? nullptr : input_.get(), output_.get());
  status.Check("isc_dsql_execute2");
  return CurrentRow();
}

const XSQLVAR& Statement::Output(std::size_t index) const {
  return readAhead_ ? readAhead_->Current(index) : output_.Var(static_cast<int>(index));
}

Cell Statement::CellAt(std::size_t index) const {
  const XSQLVAR& var = Output(index);
  const short type = columns_[index].type;
  Cell cell;
  // A NULL gives an empty Cell; an indicator is read only where the column is nullable.
  if ((var.sqltype & 1) && *var.sqlind < 0) return cell;
  if (type == SQL_BLOB) {
    // A BLOB cell holds only the BLOB's id, not its content.
    cell.blob = At<ISC_QUAD>(var.sqldata);
  } else {
    // Texts are decoded from their trimmed bytes; other types get an empty view and are read from
    // sqldata.
    cell.value = DecodeValue(type, var.sqlscale, var.sqlsubtype, var.sqldata, IsText(type) ? FetchedText(var) : "",
                             columns_[index].alias);
  }
  return cell;
}

std::vector<Cell> Statement::CurrentRow() const {
  std::vector<Cell> row;
  row.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) row.push_back(CellAt(i));
  return row;
}

// Copies the current row's column into a parameter for another statement: a NULL as an empty
// Value, a BLOB as a reader opened on it, anything else as its raw bytes.
void Statement::AssignColumn(std::size_t index, Param::Bound& bound) const {
  const XSQLVAR& var = Output(index);
  const ColumnInfo& column = columns_[index];
  if ((var.sqltype & 1) && *var.sqlind < 0) {
    bound.content = Value{};
  } else if (column.type == SQL_BLOB) {
    // The copy counts as text when the BLOB's subtype is kBlobText.
    bound.content = BlobCopy{OpenBlobReader(handles_, At<ISC_QUAD>(var.sqldata)), column.subtype == kBlobText};
  } else {
    const bool text = IsText(column.type);
    // Non-text bytes are copied from the fetch buffer by assign, so the next fetch cannot change
    // the image.
    const std::string_view bytes = text ? FetchedText(var) : std::string_view(var.sqldata, static_cast<std::size_t>(var.sqllen));
    const short type = text ? static_cast<short>(SQL_TEXT) : column.type;
    // Row after row into the same buffer.
    auto* image = std::get_if<ColumnImage>(&bound.content);
    if (!image) image = &bound.content.emplace<ColumnImage>();
    image->type = type;
    image->scale = var.sqlscale;
    image->subtype = var.sqlsubtype;
    image->bytes.assign(bytes);
    // The capacity is the column's declared width, so a store slot sized from it fits every row of
    // that column, not only the first.
    image->capacity = static_cast<std::size_t>(var.sqllen);
  }
}

StoreRequest::StoreRequest(Handles& handles, std::string table, std::vector<ColumnInfo> columns)
    : handles_(handles), client_(*handles.client), table_(std::move(table)), columns_(std::move(columns)),
      encoded_(columns_.size()), slots_(columns_.size()) {
  // All values start NULL, and Holds accepts a NULL in any slot, so the first Compile leaves every
  // slot as it is.
  for (Encoded& value : encoded_) value.null = true;
  Compile();
}

bool StoreRequest::Holds(const Slot& slot, const Encoded& value) {
  // A NULL writes only its indicator, so it fits any slot; otherwise type, scale and subtype must
  // match, and the bytes must fit the capacity.
  if (value.null) return true;
  if (value.type != slot.type || value.scale != slot.scale || value.subtype != slot.subtype) return false;
  return value.bytes.size() <= slot.capacity;
}

namespace {

// The BLR type of a message field of `type` (SQL_*, a text always VARCHAR) and the bytes it takes there,
// with the alignment the engine lays it out with.
struct MessageField {
  std::string blr;
  std::size_t size;
  std::size_t alignment;
};

// Builds the BLR declaration of one field with its size and alignment. A text becomes blr_varying2
// with a 2-byte charset word and a 2-byte length: capacity 40 gives 5 BLR bytes and a field of 42
// bytes aligned to 2.
MessageField MessageFieldOf(short type, short scale, short subtype, std::size_t capacity) {
  auto plain = [](unsigned char blr, std::size_t size, std::size_t alignment) {
    return MessageField{std::string(1, static_cast<char>(blr)), size, alignment};
  };
  auto scaled = [&](unsigned char blr, std::size_t size) {
    // Integer types carry their scale byte and align to their own size.
    return MessageField{{static_cast<char>(blr), static_cast<char>(scale)}, size, size};
  };
  switch (type) {
    case SQL_TEXT: {
      const auto charset = static_cast<unsigned char>(subtype & 0xFF);
      return MessageField{{static_cast<char>(blr_varying2), static_cast<char>(charset), 0,
                           static_cast<char>(capacity & 0xFF), static_cast<char>(capacity >> 8)},
                          capacity + 2, 2};
    }
    case SQL_SHORT: return scaled(blr_short, 2);
    case SQL_LONG: return scaled(blr_long, 4);
    case SQL_INT64: return scaled(blr_int64, 8);
    case SQL_FLOAT: return plain(blr_float, 4, 4);
    case SQL_DOUBLE: return plain(blr_double, 8, 8);
    case SQL_D_FLOAT: return plain(blr_d_float, 8, 8);
    case SQL_TIMESTAMP: return plain(blr_timestamp, 8, 4);
    case SQL_TYPE_DATE: return plain(blr_sql_date, 4, 4);
    case SQL_TYPE_TIME: return plain(blr_sql_time, 4, 4);
    case SQL_BOOLEAN: return plain(blr_bool, 1, 1);
    // A BLOB is sent as its 8-byte id with scale 0, aligned to 4.
    case SQL_BLOB: return MessageField{{static_cast<char>(blr_quad), 0}, 8, 4};
    default: throw UsageError("A value of type " + std::to_string(type) + " cannot be stored");
  }
}

void AppendName(std::string& blr, const std::string& name) {
  // The length goes in a single byte before the name.
  blr += static_cast<char>(name.size());
  blr += name;
}

void AppendWord(std::string& blr, std::size_t word) {
  // A BLR word is 2 bytes, low byte first.
  blr += static_cast<char>(word & 0xFF);
  blr += static_cast<char>((word >> 8) & 0xFF);
}

// The most bytes a message or a request's BLR can have.
constexpr std::size_t kMaxMessage = std::numeric_limits<unsigned short>::max();
constexpr std::size_t kMaxBlr = std::numeric_limits<short>::max();
// 65533: the longest text whose 2-byte length and bytes together still fit in one message.
constexpr std::size_t kMaxText = kMaxMessage - sizeof(unsigned short);

}  // namespace

void StoreRequest::Compile() {
  // A slot is widened to what its value needs: a text to its source's size at least, and to twice its old size,
  // so that texts growing row by row cost few compilations.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    const Encoded& value = encoded_[i];
    if (Holds(slot, value)) continue;
    const bool sameText = slot.type == SQL_TEXT && value.type == SQL_TEXT && slot.subtype == value.subtype;
    // Example: a UTF-8 text slot of 40 given a value of capacity 44 grows to max(44, 80) = 80. A
    // slot whose type changes takes the value's capacity as it is. Either way the result is capped
    // at kMaxText.
    slot.capacity = std::min(std::max(value.capacity, sameText ? 2 * slot.capacity : 0), kMaxText);
    slot.type = value.type;
    slot.scale = value.scale;
    slot.subtype = value.subtype;
  }
  // Message 0 declares two fields per column: its value, then, after all the values, its NULL
  // indicator.
  std::string blr{static_cast<char>(blr_version5), static_cast<char>(blr_begin), static_cast<char>(blr_message), 0};
  AppendWord(blr, 2 * slots_.size());
  std::size_t size = 0;
  auto place = [&](std::size_t fieldSize, std::size_t alignment) {
    // Rounds up to the alignment. Example: a SHORT at 0, then a DOUBLE at 8, make 16 bytes; the
    // two indicators then take offsets 16 and 18, and the message 20 bytes.
    size = (size + alignment - 1) / alignment * alignment;
    const std::size_t offset = size;
    size += fieldSize;
    return offset;
  };
  for (Slot& slot : slots_) {
    const MessageField field = MessageFieldOf(slot.type, slot.scale, slot.subtype, slot.capacity);
    blr += field.blr;
    slot.offset = place(field.size, field.alignment);
  }
  for (Slot& slot : slots_) {
    blr += {static_cast<char>(blr_short), 0};
    slot.nullOffset = place(sizeof(short), sizeof(short));
  }
  if (size > kMaxMessage) {
    throw UsageError("A row of " + std::to_string(size) + " bytes is too long to be stored in " + table_);
  }
  // The request loops: it receives message 0 and stores one row of the table per message, in
  // context 0.
  blr += {static_cast<char>(blr_loop), static_cast<char>(blr_receive), 0, static_cast<char>(blr_store),
          static_cast<char>(blr_relation)};
  AppendName(blr, table_);
  blr += {0, static_cast<char>(blr_begin)};
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // Each column is assigned from value field i, with its NULL indicator at field slots_.size() +
    // i.
    blr += {static_cast<char>(blr_assignment), static_cast<char>(blr_parameter2), 0};
    AppendWord(blr, i);
    AppendWord(blr, slots_.size() + i);
    blr += {static_cast<char>(blr_field), 0};
    AppendName(blr, columns_[i].sqlName);
  }
  // These close the store's begin, the request's begin and the BLR itself.
  blr += {static_cast<char>(blr_end), static_cast<char>(blr_end), static_cast<char>(blr_eoc)};
  if (blr.size() > kMaxBlr) throw UsageError("The table " + table_ + " has too many columns to be stored");

  // The old request goes first: should compiling fail, the next row compiles again instead of using a request
  // laid out for other slots.
  request_ = RequestHandle();
  // Zero means the request has not been started, so the next Send starts it again.
  startedOn_ = 0;
  request_ = RequestHandle(handles_, blr);
  // A zeroed buffer in the new layout, which FillMessage fills row by row.
  message_.assign(size, 0);
}

void StoreRequest::FillMessage() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    const Encoded& value = encoded_[i];
    const short null = value.null ? -1 : 0;
    // Every indicator is written on every row, so a NULL clears whatever the previous row left in
    // that slot.
    std::memcpy(message_.data() + slot.nullOffset, &null, sizeof null);
    if (value.null) continue;
    char* field = message_.data() + slot.offset;
    // A text slot is a VARCHAR: a 2-byte length, then the bytes. Holds has already ensured they
    // fit the capacity.
    if (slot.type == SQL_TEXT) {
      const auto length = static_cast<unsigned short>(value.bytes.size());
      std::memcpy(field, &length, sizeof length);
      field += sizeof length;
    }
    std::memcpy(field, value.bytes.data(), value.bytes.size());
  }
}

void StoreRequest::Send(const std::vector<Param*>& parameters) {
  if (parameters.size() != columns_.size()) {
    throw UsageError("The statement expects " + std::to_string(columns_.size()) + " parameters");
  }
  bool fits = true;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    // Every parameter is encoded before any recompiling, so a single Compile widens all the slots
    // that need it.
    Encode(handles_, *parameters[i]->bound_, columns_[i].type, columns_[i].subtype, encoded_[i]);
    fits = fits && Holds(slots_[i], encoded_[i]);
  }
  // After a reconnection the request went with the old attachment.
  if (!fits || !request_.origin().Alive()) Compile();
  Status status(client_);
  // The request is started once per transaction, recognised by its handle's value, and then
  // receives row after row.
  if (startedOn_ != *handles_.transaction.get()) {
    client_.isc_start_request(status.Vector(), request_.get(), handles_.transaction.get(), 0);
    status.Check("isc_start_request");
    startedOn_ = *handles_.transaction.get();
  }
  FillMessage();
  client_.isc_send(status.Vector(), request_.get(), 0, static_cast<short>(message_.size()), message_.data(), 0);
  if (status.Failed()) {
    // The error ended the request's loop; the next row starts it again.
    startedOn_ = 0;
    // Check raises the send's error after the request is marked unstarted.
    status.Check("isc_send");
  }
}

// The reader reads the BLOB with this id through `handles` as its segments are asked for.
std::unique_ptr<BlobReader> OpenBlobReader(Handles& handles, const ISC_QUAD& id) {
  return std::make_unique<SegmentReader>(handles, id);
}

// A reader over bytes already in memory, handed out in order.
std::unique_ptr<BlobReader> MemoryBlobReader(std::string bytes) {
  return std::make_unique<StringReader>(std::move(bytes));
}

text::DateTime FromIscTimestamp(ISC_DATE date, ISC_TIME time) {
  // The ISC date counts days from 1858-11-17, so date 0 decodes to that day; SetTimeParts then
  // replaces the clock fields of the decoded parts.
  text::DateTimeParts parts = text::DecodeDateTime(text::DateTime(IscEpoch() + date));
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

text::DateTime FromIscTime(ISC_TIME time) {
  text::DateTimeParts parts;
  // Only the clock fields are set; the date fields keep whatever defaults DateTimeParts gives
  // them.
  SetTimeParts(parts, time);
  return text::EncodeDateTime(parts);
}

ISC_TIMESTAMP ToIscTimestamp(text::DateTime value) {
  text::DateTimeParts parts = text::DecodeDateTime(value);
  // The day is rebuilt from year, month and day alone, so the time of day cannot shift the day
  // count; llround absorbs floating-point error in the difference.
  double day = text::EncodeDateTime({parts.year, parts.month, parts.day}).Days();
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(std::llround(day - IscEpoch()));
  // Example: 1:15:29.678 gives 4529 * 10000 + 678 * 10 = 45296780, which SetTimeParts turns back
  // into the same parts.
  stamp.timestamp_time = static_cast<ISC_TIME>(((parts.hour * 60 + parts.minute) * 60 + parts.second) *
                                                    kIscTimeUnitsPerSecond +
                                                parts.millisecond * 10);
  return stamp;
}

std::string ValueText(const Value& value, short type) {
  if (const auto* t = std::get_if<NativeText>(&value)) return t->utf8;
  if (const auto* b = std::get_if<Bytes>(&value)) return b->data;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* real = std::get_if<double>(&value)) {
    char buffer[32];
    // %.15g keeps 15 significant digits and drops trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.15g", *real);
    return buffer;
  }
  if (const auto* s = std::get_if<Scaled>(&value)) {
    bool negative = s->value < 0;
    // The magnitude is negated in unsigned arithmetic, so even the most negative int64 keeps all
    // its digits.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(s->value)
                                            : static_cast<unsigned long long>(s->value);
    std::string number = std::to_string(magnitude);
    if (s->scale >= 0) {
      // A positive scale multiplies by ten per step: 12 with scale 2 prints 1200.
      number.append(static_cast<std::size_t>(s->scale), '0');
    } else {
      auto decimals = static_cast<std::size_t>(-s->scale);
      // Example: -5 with scale -3 is padded to "0005", the point goes before the last 3 digits to
      // give "0.005", and the sign makes "-0.005".
      if (number.size() <= decimals) number.insert(0, decimals - number.size() + 1, '0');
      number.insert(number.size() - decimals, ".");
      // Trailing zeros and a bare point are dropped: 12300 with scale -2 becomes "123.00", then
      // "123.", then "123".
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
    }
    return (negative && number != "0" ? "-" : "") + number;
  }
  if (const auto* dateTime = std::get_if<text::DateTime>(&value)) {
    text::DateTimeParts p = text::DecodeDateTime(*dateTime);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", p.year, p.month, p.day);
    std::snprintf(time, sizeof time, "%d:%02d:%02d", p.hour, p.minute, p.second);
    // DATE and TIME columns print only their own part; milliseconds are never printed, and the
    // hour has no leading zero.
    if (type == SQL_TYPE_DATE) return date;
    if (type == SQL_TYPE_TIME) return time;
    bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0;
    // A timestamp at exactly midnight prints as its date alone.
    return midnight ? date : std::string(date) + " " + time;
  }
  // Any other kind of value, a NULL included, gives an empty string.
  return "";
}

}  // namespace db
