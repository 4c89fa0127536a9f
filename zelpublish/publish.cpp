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
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/releasesignature.h"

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

// A file the size column can hold.
std::string ReadPublishedFile(const std::string& path) {
  if (os::FileSize(path).value_or(0) > INT_MAX) throw text::Exception("ファイルが大きすぎます\r"_sj + path);
  return os::ReadWholeFile(path);
}

std::string Sha256Of(const std::string& bytes) {
  crypto::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

bool HasSignatureColumn(db::Connection& connection) {
  db::Query columns(connection);
  return ColumnsOf(columns, dsoft::kTable).contains(dsoft::kSignatureColumn);
}

void StoreRow(db::Query& table, const std::string& path, const std::optional<std::string>& privateKey) {
  std::string bytes = ReadPublishedFile(path);
  const std::string name = os::ExtractFileName(path);
  const text::DateTime dateTime = GetFileDateTime(path);
  table.Append();
  if (privateKey) {
    const std::string release = ReleaseText(text::ToUtf8(name), dateTime, bytes.size(), Sha256Of(bytes));
    table.FieldByName(dsoft::kSignatureColumn).SetAsString(SignRelease(*privateKey, release));
  }
  table.FieldByName(dsoft::kNameColumn).SetAsString(name);
  table.FieldByName(dsoft::kDateTimeColumn).SetValue(dateTime);
  table.FieldByName(dsoft::kUploadColumn).SetValue(text::Now());
  table.FieldByName(dsoft::kSizeColumn).SetValue(std::int64_t{GetFileSizeBytes(path)});
  table.FieldByName(dsoft::kMD5Column).SetAsString(MD5OfBuffer(bytes.data(), static_cast<int>(bytes.size())));
  table.FieldByName(dsoft::kBodyColumn).SetValue(db::Bytes{std::move(bytes)});
  table.Post();
}

// What is wrong with the current row of name, date-time, size, body and signature; empty when nothing is.
std::string SignatureProblem(db::Query& rows, const crypto::PublicKey& key) {
  if (rows.FieldAt(0).IsNull() || rows.FieldAt(1).IsNull() || rows.FieldAt(3).IsNull()) {
    return "ファイル名、ファイル日時またはファイル本体がありません"_sj;
  }
  crypto::Sha256 digest;
  std::uint64_t size = 0;
  std::unique_ptr<db::BlobReader> body = rows.OpenBlob(dsoft::kBodyColumn);
  char buffer[65536];
  while (std::size_t n = body->Read(buffer, sizeof buffer)) {
    digest.Update(buffer, n);
    size += n;
  }
  const db::Field& rowSize = rows.FieldAt(2);
  const db::Field& stored = rows.FieldAt(4);
  switch (CheckRelease(key, std::get<db::NativeText>(rows.FieldAt(0).AsValue()).utf8, rows.FieldAt(1).AsDateTime(),
                       rowSize.IsNull() ? std::nullopt : std::optional(rowSize.AsInteger()), size,
                       digest.HexDigest(), stored.IsNull() ? std::nullopt : std::optional(stored.AsString()))) {
    case SignatureCheck::Valid: return "";
    case SignatureCheck::SizeDiffers: return "ファイルサイズが一致しません"_sj;
    case SignatureCheck::Missing: return "署名がありません"_sj;
    case SignatureCheck::Malformed: return "署名の形式が正しくありません"_sj;
    case SignatureCheck::Wrong: break;
  }
  return "署名が一致しません"_sj;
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
    if (!number || *number <= 0) throw text::Exception("ポート番号が正しくありません: "_sj + port);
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

void EnsureSignatureColumn(db::Connection& connection) {
  if (HasSignatureColumn(connection)) return;
  Execute(connection, "ALTER TABLE dsoft ADD " + std::string(dsoft::kSignatureColumn) + " VARCHAR(100)");
  connection.Commit();
}

void PublishFiles(db::Connection& connection, const std::vector<std::string>& paths,
                  const std::optional<std::string>& privateKey) {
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
    StoreRow(table, path, privateKey);
  }
  connection.Commit();
}

void WriteNewKeyPair(const std::string& name) {
  const crypto::KeyPair pair = crypto::NewKeyPair();
  // Checked first, so that an existing public key is not left beside a private key that has no pair.
  for (const std::string& path : {name + ".key", name + ".pub"}) {
    if (os::FileExists(path)) throw text::Exception("ファイルが既に存在します\r"_sj + path);
  }
  os::CreateNewFile(name + ".key", pair.privatePem, true);
  os::CreateNewFile(name + ".pub", pair.publicPem, false);
}

// What `read` makes of the key file at `path`; its errors name the file.
template <class Read>
auto ReadKey(const std::string& path, Read read) {
  try {
    return read(os::ReadWholeFile(path));
  } catch (const text::Exception& error) {
    throw text::Exception("鍵ファイルが使えません\r"_sj + path + "\r" + error.Message());
  }
}

std::string ReadPrivateKey(const std::string& path) {
  return ReadKey(path, [](std::string pem) {
    crypto::Sign(pem, "");  // raises for what is no private key
    return pem;
  });
}

crypto::PublicKey ReadPublicKey(const std::string& path) {
  return ReadKey(path, [](const std::string& pem) { return crypto::PublicKey(pem); });
}

std::vector<RowCheck> VerifyRows(db::Connection& connection, const crypto::PublicKey& key) {
  const bool signatures = HasSignatureColumn(connection);
  db::Query rows(connection);
  rows.SetSQL("SELECT \"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\""_sj +
              (signatures ? ", " + std::string(dsoft::kSignatureColumn) : std::string()) + " FROM dsoft ORDER BY \"No\"");
  rows.Open();
  std::vector<RowCheck> checks;
  for (; !rows.Eof(); rows.Next()) {
    checks.push_back({rows.FieldAt(0).AsString(), signatures ? SignatureProblem(rows, key) : "署名の列がありません"_sj});
  }
  return checks;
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
