// The table definition and the statements that store and list the published files.
#include "zelpublish/publish.h"

#include <climits>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/exception.h"
#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"
#include "zelstart/dfile.h"
#include "zelstart/md5.h"

namespace publish {

namespace {

const char* const kCreateStatements[] = {
    "CREATE TABLE dsoft (\"No\" INTEGER NOT NULL PRIMARY KEY, \"ファイル名\" VARCHAR(255) NOT NULL, "
    "\"ファイル日時\" TIMESTAMP, \"UpLoad日時\" TIMESTAMP, \"ファイルサイズ\" INTEGER, "
    "\"ファイル本体\" BLOB SUB_TYPE 0, \"MD5\" VARCHAR(32))",
    "CREATE GENERATOR dsoft_no",
    "CREATE TRIGGER dsoft_numbering FOR dsoft BEFORE INSERT AS BEGIN "
    "IF (NEW.\"No\" IS NULL) THEN NEW.\"No\" = GEN_ID(dsoft_no, 1); END",
};

void Execute(db::Connection& connection, const std::string& sql) {
  db::Query query(connection);
  query.SetSQL(sql);
  query.ExecSQL();
}

std::string ReadWholeFile(const std::string& path) {
  os::InputFile file(path);
  if (file.Size() > INT_MAX) throw text::Exception("ファイルが大きすぎます\r"_sj + path);
  std::string bytes(file.Size(), '\0');
  std::size_t filled = 0;
  while (std::size_t read = file.Read(bytes.data() + filled, bytes.size() - filled)) filled += read;
  bytes.resize(filled);
  return bytes;
}

void StoreRow(db::Query& table, const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  table.Append();
  table.FieldByName("ファイル名"_sj).SetAsString(os::ExtractFileName(path));
  table.FieldByName("ファイル日時"_sj).SetValue(db::Value(std::in_place_index<4>, GetFileDateTime(path)));
  table.FieldByName("UpLoad日時"_sj).SetValue(db::Value(std::in_place_index<4>, text::Now()));
  table.FieldByName("ファイルサイズ"_sj).SetValue(std::int64_t{GetFileSizeBytes(path)});
  table.FieldByName("MD5").SetAsString(MD5OfBuffer(bytes.data(), static_cast<int>(bytes.size())));
  table.FieldByName("ファイル本体"_sj).SetValue(db::Bytes{std::move(bytes)});
  table.Post();
}

}  // namespace

DatabaseTarget ParseDatabaseTarget(const std::string& connection) {
  std::size_t colon = connection.find(':');
  if (colon == std::string::npos) return {"", 0, connection};
  DatabaseTarget target{connection.substr(0, colon), 0, connection.substr(colon + 1)};
  if (std::size_t slash = target.hostName.find('/'); slash != std::string::npos) {
    std::string port = target.hostName.substr(slash + 1);
    target.hostName.resize(slash);
    std::optional<int> number = text::ToInteger(port);
    if (!number || *number <= 0) throw text::Exception("ポート番号が正しくありません: " + port);
    target.port = *number;
  }
  return target;
}

void EnsureDistributionTable(db::Connection& connection) {
  db::Query existing(connection);
  existing.SetSQL("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DSOFT'");
  existing.Open();
  bool exists = existing.RecordCount() > 0;
  existing.Close();
  if (exists) return;
  for (const char* statement : kCreateStatements) Execute(connection, text::FromUtf8(statement));
  connection.Commit();
}

void PublishFiles(db::Connection& connection, const std::vector<std::string>& paths) {
  // A name the workstations would refuse is refused here, before anything is stored.
  for (const std::string& path : paths) {
    if (!IsBareFileName(os::ExtractFileName(path))) {
      throw text::Exception("ダウンロードできないファイル名です\rファイル名="_sj + os::ExtractFileName(path));
    }
  }
  db::Query table(connection);
  table.RequestLive = true;
  table.SetSQL("SELECT * FROM dsoft WHERE 1 = 0");
  table.Open();
  db::Query replaced(connection);
  replaced.SetSQL("DELETE FROM dsoft WHERE \"ファイル名\" = :NAME"_sj);
  for (const std::string& path : paths) {
    replaced.ParamByName("NAME").SetAsString(os::ExtractFileName(path));
    replaced.ExecSQL();
    StoreRow(table, path);
  }
  connection.Commit();
}

std::vector<PublishedRow> ListRows(db::Connection& connection) {
  db::Query rows(connection);
  rows.SetSQL("SELECT \"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"MD5\" FROM dsoft ORDER BY \"No\""_sj);
  rows.Open();
  std::vector<PublishedRow> list;
  for (; !rows.Eof(); rows.Next()) {
    list.push_back({rows.FieldAt(0).AsString(), rows.FieldAt(1).AsDateTime(), rows.FieldAt(2).AsInteger(),
                    rows.FieldAt(3).AsString()});
  }
  return list;
}

}  // namespace publish
