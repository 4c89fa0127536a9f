// The table definition and the statements that store and list the published files.
#include "zelpublish/publish.h"

#include <algorithm>
#include <climits>
#include <set>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/exception.h"
#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"
#include "zelpublish/patches.h"
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/releaselist.h"
#include "zelstart/engine/releasesignature.h"

namespace publish {

namespace {

using namespace std::string_literals;

// Run in order by EnsureDistributionTable, each converted by text::FromUtf8 first: the table, then
// the generator, then the trigger that uses both. The trigger draws a number only when an insert
// leaves "No" null, which is how rows from StoreRow, which never sets "No", get theirs.
const char* const kCreateStatements[] = {
    "CREATE TABLE dsoft (\"No\" INTEGER NOT NULL PRIMARY KEY, \"ファイル名\" VARCHAR(255) NOT NULL, "
    "\"ファイル日時\" TIMESTAMP, \"UpLoad日時\" TIMESTAMP, \"ファイルサイズ\" INTEGER, "
    "\"ファイル本体\" BLOB SUB_TYPE 0, \"MD5\" VARCHAR(32))",
    "CREATE GENERATOR dsoft_no",
    "CREATE TRIGGER dsoft_numbering FOR dsoft BEFORE INSERT AS BEGIN "
    "IF (NEW.\"No\" IS NULL) THEN NEW.\"No\" = GEN_ID(dsoft_no, 1); END",
};

const char* const kCreateReleaseListStatement =
    "CREATE TABLE dsoft_release (\"番号\" INTEGER NOT NULL, \"日時\" TIMESTAMP NOT NULL, "
    "\"一覧\" BLOB SUB_TYPE TEXT CHARACTER SET UTF8 NOT NULL, SIGNATURE VARCHAR(100) NOT NULL)";
// The highest number signed, kept apart from the list: a list deleted does not take its number with it, and the
// next one is still above what the workstations accepted.
const char kReleaseNumberGenerator[] = "dsoft_release_no";

// One statement with no result set, on a fresh query each call, in the connection's current
// transaction.
void Execute(db::Connection& connection, const std::string& sql) {
  db::Query query(connection);
  query.SetSQL(sql);
  query.ExecSQL();
}

// A file the size column can hold.
std::string ReadPublishedFile(const std::string& path) {
  // When the size cannot be read, value_or(0) lets the check pass and ReadWholeFile decides. The
  // bound keeps the later static_cast<int> of the size, and the INTEGER size column, in range.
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

// The file is read once, and the signature, the MD5 and the body all come from those bytes. The
// size column alone comes from GetFileSizeBytes, a second look at the file. The signed text holds
// the UTF-8 name, the file's date-time, the byte count and the SHA-256.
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
  // Must stay after the MD5 line: the move empties `bytes`, and an MD5 taken afterwards would be
  // of nothing.
  table.FieldByName(dsoft::kBodyColumn).SetValue(db::Bytes{std::move(bytes)});
  table.Post();
}

// Whether the name, date-time and body of the current row are there; without them it can be neither checked
// nor listed.
bool IsComplete(db::Query& rows) {
  // Looks the fields up by name, so any query passed in must select those three columns.
  return !rows.FieldByName(dsoft::kNameColumn).IsNull() && !rows.FieldByName(dsoft::kDateTimeColumn).IsNull() &&
         !rows.FieldByName(dsoft::kBodyColumn).IsNull();
}

// What is wrong with the current row of name, date-time, size, body, MD5 and signature, whose body is `body`;
// empty when nothing is.
std::string SignatureProblem(db::Query& rows, const FileDigests& body, const crypto::PublicKey& key) {
  // The indexes follow the SELECT of VerifyRows: 0 name, 1 date-time, 2 size, 3 body, 4 MD5, 5
  // signature. Column 5 exists only when the signature column was selected, which VerifyRows makes
  // sure of before it calls this.
  const db::Field& rowSize = rows.FieldAt(2);
  const db::Field& stored = rows.FieldAt(5);
  switch (CheckRelease(key, Utf8TextOf(rows.FieldAt(0)), rows.FieldAt(1).AsDateTime(),
                       rowSize.IsNull() ? std::nullopt : std::optional(rowSize.AsInteger()), body.size,
                       body.sha256, stored.IsNull() ? std::nullopt : std::optional(stored.AsString()))) {
    case SignatureCheck::Valid: return "";
    case SignatureCheck::SizeDiffers: return "ファイルサイズが一致しません"_sj;
    case SignatureCheck::Missing: return "署名がありません"_sj;
    case SignatureCheck::Malformed: return "署名の形式が正しくありません"_sj;
    // Falls through to the return below, as would any value not listed.
    case SignatureCheck::Wrong: break;
  }
  return "署名が一致しません"_sj;
}

// Appended to a message, so the row named follows the reason on lines of their own, split by \r as
// in the other messages.
std::string NamingRow(const std::string& name) { return "\rテーブル名=dsoft\rファイル名="_sj + name; }

// Signs the list of every row of "dsoft" as the next release list, in the transaction of the rows.
void StoreReleaseList(db::Connection& connection, const std::string& privateKey) {
  // Reads in the publishing transaction, so the rows just deleted are gone and the rows just
  // inserted are listed. Any incomplete row or repeated UTF-8 name aborts the whole publish.
  db::Query rows(connection);
  rows.SetSQL("SELECT \"ファイル名\", \"ファイル日時\", \"ファイル本体\" FROM dsoft"_sj);
  rows.Open();
  std::vector<ReleaseEntry> entries;
  std::set<std::string> names;
  for (; !rows.Eof(); rows.Next()) {
    const std::string shownName = rows.FieldAt(0).AsString();
    if (!IsComplete(rows)) throw text::Exception("ファイル名、ファイル日時またはファイル本体がありません"_sj + NamingRow(shownName));
    const std::string name = Utf8TextOf(rows.FieldAt(0));
    const text::DateTime dateTime = rows.FieldAt(1).AsDateTime();
    const FileDigests body = DigestsOfBlob(rows, dsoft::kBodyColumn, true);
    // A workstation keeps one file a name.
    if (!names.insert(name).second) throw text::Exception("同じファイル名の行が複数あります"_sj + NamingRow(shownName));
    entries.push_back({name, body.size, body.sha256, SignedDateTimeText(dateTime)});
  }
  db::Query numbers(connection);
  numbers.SetSQL("SELECT GEN_ID("s + kReleaseNumberGenerator +
                 ", 0), (SELECT MAX(\"番号\") FROM dsoft_release) FROM RDB$DATABASE"_sj);
  numbers.Open();
  const std::int64_t signedLast = numbers.FieldAt(0).AsInteger();
  const std::int64_t stored = numbers.FieldAt(1).IsNull() ? 0 : numbers.FieldAt(1).AsInteger();
  numbers.Close();
  // Above both the generator and the highest stored list. For example, generator 7 and stored
  // maximum 5 give 8; with the list table emptied, stored counts as 0 and 7 still gives 8; with a
  // new generator at 0 and a stored 5, it gives 6.
  const std::int64_t number = std::max(signedLast, stored) + 1;
  // "番号" is INTEGER, and Signed takes an int32.
  if (number > INT_MAX) throw text::Exception("リリース一覧の番号がこれ以上増やせません\rテーブル名=dsoft_release"_sj);
  // Advances the generator by the difference, so it now reads `number`. Opening the query does the
  // increment. Firebird does not roll back generator changes, so the number stays used even when
  // the publish later fails.
  numbers.SetSQL("SELECT GEN_ID("s + kReleaseNumberGenerator + ", " + std::to_string(number - signedLast) +
                 ") FROM RDB$DATABASE");
  numbers.Open();
  ReleaseList::Signed(static_cast<std::int32_t>(number), std::move(entries), privateKey).Store(connection);
}

}  // namespace

// Only the first colon splits, so "srv/3051:D:\db\x.fdb" gives host "srv", port 3051 and database
// "D:\db\x.fdb". Without a slash, the port stays 0. A port of "0", "-1" or "abc" raises.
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

// Unquoted names are stored upper-case in RDB$RELATIONS, hence 'DSOFT'. Only the table's existence
// is checked, not its columns.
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

// The column is nullable, so rows already in the table stay valid when it is added.
void EnsureSignatureColumn(db::Connection& connection) {
  if (HasSignatureColumn(connection)) return;
  Execute(connection, "ALTER TABLE dsoft ADD " + std::string(dsoft::kSignatureColumn) + " VARCHAR(100)");
  connection.Commit();
}

// The table and the generator are checked separately, so a database that has one of them gets the
// other. Both are committed together.
void EnsureReleaseListTable(db::Connection& connection) {
  if (!IsTable(connection, releaselist::kTable)) Execute(connection, text::FromUtf8(kCreateReleaseListStatement));
  db::Query generator(connection);
  generator.SetSQL("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'DSOFT_RELEASE_NO'");
  generator.Open();
  if (generator.Eof()) Execute(connection, "CREATE GENERATOR "s + kReleaseNumberGenerator);
  generator.Close();
  connection.Commit();
}

// For each file, StorePatches runs before the DELETE because it reads the bodies of the rows being
// replaced. BoundPatches runs once all rows are in, then the list is signed over the whole table,
// and only then is the transaction committed. A bare name given twice leaves only the last file's
// row, since its DELETE also removes the row just inserted.
void PublishFiles(db::Connection& connection, const std::vector<std::string>& paths,
                  const std::optional<std::string>& privateKey, std::optional<PatchGoal> patches) {
  // A name the workstations would refuse is refused here, before anything is stored.
  for (const std::string& path : paths) {
    if (!IsBareFileName(os::ExtractFileName(path))) {
      throw text::Exception("ダウンロードできないファイル名です\rファイル名="_sj + os::ExtractFileName(path));
    }
  }
  db::Query table(connection);
  // An editable query that fetches nothing, so Append and Post in StoreRow insert rows without
  // reading the existing ones.
  table.RequestLive = true;
  table.SetSQL("SELECT * FROM dsoft WHERE 1 = 0");
  table.Open();
  db::Query replaced(connection);
  replaced.SetSQL("DELETE FROM dsoft WHERE \"ファイル名\" = :NAME"_sj);
  for (const std::string& path : paths) {
    if (patches) StorePatches(connection, path, *patches);
    replaced.ParamByName("NAME").SetAsString(os::ExtractFileName(path));
    replaced.ExecSQL();
    StoreRow(table, path, privateKey);
  }
  BoundPatches(connection);
  if (privateKey) StoreReleaseList(connection, *privateKey);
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
  // Only text::Exception is wrapped. Errors from reading the file and from `read` alike get the
  // path in front.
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

// For each row, the first problem found is kept, in this order: missing signature column,
// incomplete row, signature, list entry, MD5.
std::vector<RowCheck> VerifyRows(db::Connection& connection, const std::optional<crypto::PublicKey>& key) {
  std::vector<RowCheck> checks;
  std::optional<ReleaseList> list;  // outlives `listed`, which refers to it
  std::optional<ListedRows> listed;
  if (key) {
    // A table from before the lists has none to check; a table that held one must hold one.
    list = ReleaseList::Read(connection);
    // An invalid list is reported once under its table name, and the rows are then not compared
    // with it, since `listed` stays empty.
    std::string listDefect = list ? list->Defect(*key) : std::string();
    if (!list && IsTable(connection, releaselist::kTable)) listDefect = "リリース一覧がありません"_sj;
    if (!listDefect.empty()) checks.push_back({releaselist::kTable, listDefect});
    if (list && listDefect.empty()) listed.emplace(*list);
  }

  const bool signatures = key && HasSignatureColumn(connection);
  db::Query rows(connection);
  rows.SetSQL("SELECT \"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\", \"MD5\""_sj +
              (signatures ? ", " + std::string(dsoft::kSignatureColumn) : std::string()) + " FROM dsoft ORDER BY \"No\"");
  rows.Open();
  for (; !rows.Eof(); rows.Next()) {
    RowCheck& check = checks.emplace_back(RowCheck{rows.FieldAt(0).AsString(), ""});
    if (key && !signatures) {
      check.problem = "署名の列がありません"_sj;
      continue;
    }
    if (!IsComplete(rows)) {
      check.problem = "ファイル名、ファイル日時またはファイル本体がありません"_sj;
      continue;
    }
    const FileDigests body = DigestsOfBlob(rows, dsoft::kBodyColumn, true);
    if (key) check.problem = SignatureProblem(rows, body, *key);
    if (listed) {
      // Looked at whatever the signature says: the row is there, and its entry not without one.
      std::string listProblem = listed->Problem(Utf8TextOf(rows.FieldAt(0)), body.size,
                                                SignedDateTimeText(rows.FieldAt(1).AsDateTime()), body.sha256);
      if (check.problem.empty()) check.problem = std::move(listProblem);
    }
    // Every workstation checks its download against it.
    if (check.problem.empty() && rows.FieldAt(4).AsString() != body.md5) check.problem = "MD5がファイル本体と一致しません"_sj;
  }
  if (listed) {
    // Come after every row, with the list's UTF-8 names converted to CP932 like the row names.
    for (const std::string& name : listed->EntriesWithoutRow()) checks.push_back({text::FromUtf8(name), kListedWithoutRow});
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
