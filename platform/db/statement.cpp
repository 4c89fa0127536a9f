// Statements on the client API, and the thread that reads a forward-only result ahead of its caller.
#include "statement.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "blob.h"

namespace db {

namespace {

std::string Name(const char* name, short length) {
  return std::string(name, static_cast<std::size_t>(std::max<short>(0, std::min<short>(length, 31))));
}

// The bytes the client writes a column's value into: a VARCHAR's two length bytes included.
std::size_t BufferSize(const XSQLVAR& var) {
  return static_cast<std::size_t>(var.sqllen) + ((var.sqltype & ~1) == SQL_VARYING ? 2 : 0);
}

// The bytes of a fetched text: a VARCHAR without its length, a CHAR without its padding (a binary CHAR keeps
// every byte).
std::string_view FetchedText(const XSQLVAR& var) {
  if ((var.sqltype & ~1) == SQL_VARYING) return {var.sqldata + 2, At<unsigned short>(var.sqldata)};
  std::string_view text(var.sqldata, static_cast<std::size_t>(var.sqllen));
  if ((var.sqlsubtype & 0xFF) != kCharsetOctets) text = text.substr(0, text.find_last_not_of(' ') + 1);
  return text;
}

bool IsText(short type) { return type == SQL_TEXT || type == SQL_VARYING; }

// Rows fetched ahead of the caller: enough to keep both sides busy, few enough to hold little memory.
constexpr std::size_t kRowsAhead = 256;

}  // namespace

// Fetches the rows of an open cursor on a thread of its own, at most kRowsAhead ahead of the caller. Each row
// is copied out of the output XSQLDA, which only this thread uses meanwhile; the caller reads the current row
// through XSQLVARs that point into its copy.
class ReadAhead {
 public:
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
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Makes the next row current; false after the last one. Raises the error the fetching met, after the rows
  // fetched before it.
  bool Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !rows_.empty() || end_; });
    if (rows_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    spare_.push_back(std::move(currentRow_));
    currentRow_ = std::move(rows_.front());
    rows_.pop_front();
    // The reader waits for half the rows to be taken: one wake-up per many rows, not per row.
    const bool wake = rows_.size() == kRowsAhead / 2;
    lock.unlock();
    if (wake) changed_.notify_all();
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
        if (rows_.size() >= kRowsAhead) changed_.wait(lock, [&] { return stop_ || rows_.size() <= kRowsAhead / 2; });
        if (stop_) return;
        if (!spare_.empty()) {
          row = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      Status status(client_);
      const ISC_STATUS fetched = client_.isc_dsql_fetch(status.Vector(), &statement_, SQLDA_VERSION1, output_.get());
      std::exception_ptr error;
      if (fetched == 0) {
        CopyOut(row);
      } else if (fetched != 100) {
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
      row.nulls[i] = (var.sqltype & 1) ? *var.sqlind : 0;
    }
  }

  const FbClient& client_;
  isc_stmt_handle& statement_;
  Sqlda& output_;
  std::vector<std::size_t> offsets_;
  std::size_t rowSize_ = 0;
  Row currentRow_;
  std::vector<XSQLVAR> current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Row> rows_;
  std::vector<Row> spare_;
  bool end_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // started last, with everything it uses in place
};

Sqlda::Sqlda(int capacity) : storage_(XSQLDA_LENGTH(capacity)) {
  get()->version = SQLDA_VERSION1;
  get()->sqln = static_cast<ISC_SHORT>(capacity);
}

void Sqlda::AllocateBuffers() {
  for (int i = 0; i < Count(); ++i) Buffer(i, BufferSize(Var(i)));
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

Statement::Statement(Handles& handles, const std::string& utf8Sql)
    : handles_(handles), client_(*handles.client) {
  Status status(client_);
  client_.isc_dsql_prepare(status.Vector(), handles_.transaction.get(), statement_.get(), 0, utf8Sql.c_str(),
                           SQL_DIALECT_V6, output_.get());
  status.Check("isc_dsql_prepare");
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
  for (int i = 0; i < input_.Count(); ++i) described_.push_back(input_.Var(i));

  const char item = isc_info_sql_stmt_type;
  char info[16] = {};
  client_.isc_dsql_sql_info(status.Vector(), statement_.get(), 1, &item, sizeof info, info);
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

Statement::~Statement() = default;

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
      var = described;
      var.sqltype = static_cast<ISC_SHORT>(described.sqltype | 1);
      input_.Buffer(i, static_cast<std::size_t>(std::max<short>(described.sqllen, 0)));
      *var.sqlind = -1;
      continue;
    }
    var.sqltype = static_cast<ISC_SHORT>(value.type | 1);
    var.sqllen = static_cast<ISC_SHORT>(value.bytes.size());
    var.sqlscale = value.scale;
    var.sqlsubtype = value.subtype;
    std::memcpy(input_.Buffer(i, value.bytes.size()), value.bytes.data(), value.bytes.size());
  }
}

void Statement::Execute(const std::vector<Param*>& parameters) {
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
  cursorOpen_ = returnsRows_;
}

void Statement::StartReadingAhead() { readAhead_ = std::make_unique<ReadAhead>(client_, *statement_.get(), output_); }

bool Statement::Fetch() {
  if (readAhead_) return readAhead_->Next();
  Status status(client_);
  if (client_.isc_dsql_fetch(status.Vector(), statement_.get(), SQLDA_VERSION1, output_.get()) == 100) return false;
  status.Check("isc_dsql_fetch");
  return true;
}

std::vector<std::vector<Cell>> Statement::FetchAll(const std::vector<Param*>& parameters) {
  Execute(parameters);
  std::vector<std::vector<Cell>> rows;
  while (Fetch()) rows.push_back(CurrentRow());
  return rows;
}

std::vector<Cell> Statement::ExecuteReturning(const std::vector<Param*>& parameters) {
  Bind(parameters);
  Status status(client_);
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
  if ((var.sqltype & 1) && *var.sqlind < 0) return cell;
  if (type == SQL_BLOB) {
    cell.blob = At<ISC_QUAD>(var.sqldata);
  } else {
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

void Statement::AssignColumn(std::size_t index, Param::Bound& bound) const {
  const XSQLVAR& var = Output(index);
  const ColumnInfo& column = columns_[index];
  if ((var.sqltype & 1) && *var.sqlind < 0) {
    bound.content = Value{};
  } else if (column.type == SQL_BLOB) {
    bound.content = BlobCopy{OpenBlobReader(handles_, At<ISC_QUAD>(var.sqldata)), column.subtype == kBlobText};
  } else {
    const bool text = IsText(column.type);
    const std::string_view bytes = text ? FetchedText(var) : std::string_view(var.sqldata, static_cast<std::size_t>(var.sqllen));
    const short type = text ? static_cast<short>(SQL_TEXT) : column.type;
    // Row after row into the same buffer.
    auto* image = std::get_if<ColumnImage>(&bound.content);
    if (!image) image = &bound.content.emplace<ColumnImage>();
    image->type = type;
    image->scale = var.sqlscale;
    image->subtype = var.sqlsubtype;
    image->bytes.assign(bytes);
    image->capacity = static_cast<std::size_t>(var.sqllen);
  }
}

}  // namespace db
