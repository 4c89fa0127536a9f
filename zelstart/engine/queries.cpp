// The dataset helpers on the database layer's queries.
#include "zelstart/engine/queries.h"

#include <memory>
#include <variant>

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/texts.h"

namespace {

void PrepareQuery(db::Query& query, const std::string& sql) {
  query.Close();
  query.SetSQL(BangToDoubleQuote(sql));
}

}  // namespace

bool OpenQuery(db::Query& query, const std::string& sql) {
  PrepareQuery(query, sql);
  query.Open();
  return query.RecordCount() > 0;
}

void ExecSql(db::Query& query, const std::string& sql) {
  PrepareQuery(query, sql);
  query.ExecSQL();
}

void CloseAllQueries(std::initializer_list<db::Query*> queries) {
  for (db::Query* query : queries) query->Close();
}

FileDigests DigestsOfBlob(db::Query& query, const std::string& fieldName, bool withSha256,
                          const std::function<void(std::uint64_t read)>& onRead,
                          const RunningDigests::PieceWork& eachBlock) {
  const std::unique_ptr<db::BlobReader> blob = query.OpenBlob(fieldName);
  // The blocks go round: one fills while those before it wait for the digests' thread, so that the reading,
  // which waits on the server, waits on the thread's work only when it is a whole round ahead. They outlive the
  // digests, which may still read one when an error leaves.
  constexpr std::size_t kBlockSize = 1 << 20, kBlocks = 8;
  std::vector<std::string> blocks(kBlocks, std::string(kBlockSize, '\0'));
  RunningDigests digests(withSha256, kBlocks - 1, eachBlock);
  std::uint64_t read = 0;
  for (std::size_t next = 0;; next = (next + 1) % kBlocks) {
    std::string& block = blocks[next];
    std::size_t filled = 0;
    while (std::size_t n = blob->Read(block.data() + filled, block.size() - filled)) {
      filled += n;
      read += n;
      if (onRead) onRead(read);
    }
    if (filled == 0) break;
    digests.Add(block.data(), filled);
  }
  return digests.Finish();
}

FileDigests SaveBlobToFile(db::Query& query, const std::string& fieldName, const std::string& path,
                           const std::function<void(std::uint64_t read)>& onRead, bool withSha256) {
  os::OutputFile file(path);
  const FileDigests digests = DigestsOfBlob(query, fieldName, withSha256, onRead,
                                            [&file](const char* bytes, std::size_t size) { file.Write(bytes, size); });
  file.Close();
  return digests;
}

std::vector<FieldPair> MatchingFields(db::Query& destination, db::Query& source) {
  std::vector<FieldPair> pairs;
  for (int i = 0; i < source.FieldCount(); ++i) {
    db::Field& from = source.FieldAt(i);
    // By the database's own spelling: a name outside CP932 finds its column, not another one.
    db::Field* to = destination.FindNativeField(from.NativeName());
    if (to && !to->ReadOnly()) pairs.push_back({to, &from});
  }
  return pairs;
}

void CopyMatchingFields(db::Query& destination, db::Query& source) {
  for (const FieldPair& pair : MatchingFields(destination, source)) pair.destination->SetValue(pair.source->AsValue());
}

bool LocateRow(db::Query& query, const std::string& fieldName, const std::string& value) {
  return query.Locate(text::Format("\"%s\"", fieldName), value);
}

std::set<std::string> ColumnsOf(db::Query& query, const std::string& table) {
  query.Close();
  // Named without quotes in the statements, so stored in capitals.
  query.SetSQL("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = UPPER(:TABLE)");
  query.ParamByName("TABLE").SetAsString(table);
  query.Open();
  std::set<std::string> columns;
  for (; !query.Eof(); query.Next()) columns.insert(query.FieldAt(0).AsString());
  query.Close();
  return columns;
}

bool IsTable(db::Connection& connection, const std::string& table) {
  db::Query columns(connection);
  return !ColumnsOf(columns, table).empty();
}

std::string Utf8TextOf(const db::Field& field) {
  const db::Value value = field.AsValue();
  if (const auto* stored = std::get_if<db::NativeText>(&value)) return stored->utf8;
  if (const auto* bytes = std::get_if<db::Bytes>(&value)) return bytes->data;
  return text::ToUtf8(field.AsString());
}
