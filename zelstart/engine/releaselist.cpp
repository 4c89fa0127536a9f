// The list is read and written as UTF-8 exactly as the database holds it, so that openssl can sign and check
// the same text our programs do.
#include "zelstart/engine/releaselist.h"

#include <algorithm>
#include <variant>

#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/failure.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/releasesignature.h"

namespace {

// The length of a raw Ed25519 signature; Defect refuses a decoded signature of any other length
// before it calls Verifies.
constexpr std::size_t kEd25519SignatureBytes = 64;

// Appended to failure messages so they name the table; it starts with "\r", the separator those
// messages put between their parts.
std::string NamingTable() { return "\rテーブル名="_sj + releaselist::kTable; }

// Also true for an empty string, so callers check the length first; uppercase digits fail, which
// makes a list with an uppercase SHA-256 unreadable.
bool IsLowerHex(const std::string& digits) {
  return digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// At most 19 digits keeps the value below 10^19, under the 2^64 limit, so std::stoull in
// ParseEntries neither overflows nor throws.
bool IsDigits(const std::string& digits) {
  return !digits.empty() && digits.size() <= 19 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// The entries of "一覧"; nothing when a line is not four fields of their form, or the names are not in order.
std::optional<std::vector<ReleaseEntry>> ParseEntries(const std::string& entriesText) {
  std::vector<ReleaseEntry> entries;
  // Each pass takes one line. A last line without its LF makes the whole text unreadable, and an
  // empty text gives an empty list.
  for (std::size_t at = 0; at < entriesText.size();) {
    const std::size_t end = entriesText.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    // Tabs are searched only up to this line's LF: a tab found past `end` belongs to a later line,
    // so the rest of the line becomes the last field. "a\t1\tX\tY\n" gives the four fields "a",
    // "1", "X", "Y".
    for (std::size_t start = at;;) {
      const std::size_t tab = entriesText.find('\t', start);
      if (tab == std::string::npos || tab > end) {
        fields.push_back(entriesText.substr(start, end - start));
        break;
      }
      fields.push_back(entriesText.substr(start, tab - start));
      start = tab + 1;
    }
    at = end + 1;
    // Only the date-time's length is checked: 19 is the length of "yyyy-mm-dd hh:nn:ss".
    if (fields.size() != 4 || fields[0].empty() || !IsDigits(fields[1]) || fields[2].size() != 64 ||
        !IsLowerHex(fields[2]) || fields[3].size() != 19) {
      return std::nullopt;
    }
    // Names must rise strictly in byte order, which refuses both duplicates and unsorted lines;
    // Find's binary search depends on this.
    if (!entries.empty() && entries.back().utf8Name >= fields[0]) return std::nullopt;
    entries.push_back({fields[0], std::stoull(fields[1]), fields[2], fields[3]});
  }
  return entries;
}

// The program's own path with its extension changed to ".release".
std::string AcceptedPath() { return os::ChangeFileExt(os::ProgramFilePath(), ".release"); }

// The number this workstation accepted last; nothing before its first list. Raises when the file holds no
// number: a workstation that cannot tell what it accepted must not take an older list.
std::optional<std::int32_t> AcceptedNumber() {
  const std::string path = AcceptedPath();
  std::optional<std::string> content = os::ReadFileIfPresent(path);
  if (!content) return std::nullopt;
  while (!content->empty() && (content->back() == '\n' || content->back() == '\r')) content->pop_back();
  const std::optional<int> number = IsDigits(*content) ? text::ToInteger(*content) : std::nullopt;
  if (!number) throw EngineFailure("受け入れたリリース一覧の番号が読めません\r"_sj + path);
  return *number;
}

std::string MissingValue(const std::string& column) {
  return "列の値がありません"_sj + NamingTable() + "\r列名="_sj + column;
}

// Each row of the table against its entry, and each entry against its row; raises at the first that differs.
void RequireRowsListed(db::Connection& connection, const std::string& table, const ReleaseList& list) {
  db::Query rows(connection);
  rows.SetSQL("SELECT " + db::QuotedIdentifier(dsoft::kNameColumn) + "," + db::QuotedIdentifier(dsoft::kDateTimeColumn) +
              "," + db::QuotedIdentifier(dsoft::kSizeColumn) + " FROM " + table);
  rows.Open();
  ListedRows listed(list);
  for (; !rows.Eof(); rows.Next()) {
    const db::Field& name = rows.FieldAt(0);
    const db::Field& dateTime = rows.FieldAt(1);
    const db::Field& size = rows.FieldAt(2);
    std::optional<std::uint64_t> rowSize;
    // A NULL or negative size stays nothing, which never equals an entry's size, so EntryProblem
    // reports the size.
    if (!size.IsNull() && size.AsInteger() >= 0) rowSize = size.AsInteger();
    // A NULL name becomes "", which ParseEntries never accepts as a name, so such a row is
    // reported as not in the list. Names are compared as stored UTF-8, not through CP932.
    const std::string problem =
        listed.Problem(name.IsNull() ? std::string() : Utf8TextOf(name), rowSize,
                       dateTime.IsNull() ? std::string() : SignedDateTimeText(dateTime.AsDateTime()));
    if (!problem.empty()) {
      throw EngineFailure(problem + "\rテーブル名="_sj + table + "\rファイル名="_sj + name.AsString());
    }
  }
  // Only after every row has been seen can the entries without a row be known; the message names
  // just the first of them.
  if (const std::vector<std::string> missing = listed.EntriesWithoutRow(); !missing.empty()) {
    throw EngineFailure(kListedWithoutRow + "\rテーブル名="_sj + table + "\rファイル名="_sj + text::FromUtf8(missing.front()));
  }
}

}  // namespace

ReleaseList ReleaseList::Signed(std::int32_t number, std::vector<ReleaseEntry> entries,
                                const std::string& privatePem) {
  ReleaseList list;
  list.number_ = number;
  // Whole seconds: what the signed text shows is the whole value.
  text::DateTimeParts now = text::DecodeDateTime(text::Now());
  now.millisecond = 0;
  list.dateTime_ = text::EncodeDateTime(now);
  list.entriesText_ = EntriesText(std::move(entries));
  // SignedText reads number_, dateTime_ and entriesText_, so all three must be set before this
  // line.
  list.signature_ = crypto::ToBase64(crypto::Sign(privatePem, list.SignedText()));
  // The entries are parsed back from the text that was signed, so Entries and Find agree byte for
  // byte with what the signature covers.
  list.entries_ = *ParseEntries(list.entriesText_);
  list.readable_ = true;
  return list;
}

std::optional<ReleaseList> ReleaseList::Read(db::Connection& connection) {
  db::Query query(connection);
  // ColumnsOf leaves the query closed, so it can take the new SQL directly; having no columns
  // means there is no table.
  if (ColumnsOf(query, releaselist::kTable).empty()) return std::nullopt;
  // The signature column's name is ASCII and stays unquoted; the Japanese names need quoting.
  query.SetSQL("SELECT " + db::QuotedIdentifier(releaselist::kNumberColumn) + "," +
               db::QuotedIdentifier(releaselist::kDateTimeColumn) + "," +
               db::QuotedIdentifier(releaselist::kEntriesColumn) + "," + releaselist::kSignatureColumn + " FROM " +
               releaselist::kTable);
  query.Open();
  if (query.Eof()) return std::nullopt;
  // Only the first three values are checked for NULL here; the signature's validity is judged
  // later by Defect.
  const std::string columns[] = {releaselist::kNumberColumn, releaselist::kDateTimeColumn, releaselist::kEntriesColumn};
  for (int i = 0; i < 3; ++i) {
    if (query.FieldAt(i).IsNull()) throw EngineFailure(MissingValue(columns[i]));
  }
  ReleaseList list;
  list.number_ = query.FieldAt(0).AsInteger();
  list.dateTime_ = query.FieldAt(1).AsDateTime();
  list.entriesText_ = Utf8TextOf(query.FieldAt(2));
  list.signature_ = query.FieldAt(3).AsString();
  // Stepping past the first row shows whether a second one exists.
  query.Next();
  if (!query.Eof()) throw EngineFailure("リリース一覧が複数あります"_sj + NamingTable());
  // A text that does not parse still yields a list, with readable_ false, so Defect can report it
  // once the signature holds.
  if (std::optional<std::vector<ReleaseEntry>> entries = ParseEntries(list.entriesText_)) {
    list.entries_ = std::move(*entries);
    list.readable_ = true;
  }
  return list;
}

void ReleaseList::Store(db::Connection& connection) const {
  db::Query query(connection);
  // Deleting before inserting keeps the table at one row. Neither statement commits, so the
  // caller's commit makes the swap.
  query.SetSQL(std::string("DELETE FROM ") + releaselist::kTable);
  query.ExecSQL();
  query.SetSQL(std::string("INSERT INTO ") + releaselist::kTable + " (" + db::QuotedIdentifier(releaselist::kNumberColumn) + "," +
               db::QuotedIdentifier(releaselist::kDateTimeColumn) + "," +
               db::QuotedIdentifier(releaselist::kEntriesColumn) + "," + releaselist::kSignatureColumn +
               ") VALUES (:NUMBER, :DATETIME, :ENTRIES, :SIGNATURE)");
  query.ParamByName("NUMBER").SetValue(std::int64_t{number_});
  query.ParamByName("DATETIME").SetValue(dateTime_);
  // Passed as NativeText so the UTF-8 reaches the column unchanged, the same bytes the signature
  // covers.
  query.ParamByName("ENTRIES").SetValue(db::NativeText{entriesText_});
  query.ParamByName("SIGNATURE").SetAsString(signature_);
  query.ExecSQL();
}

std::string ReleaseList::Defect(const crypto::PublicKey& key) const {
  const std::optional<std::string> signature = crypto::FromBase64(signature_);
  // The signature is checked before readability, so a list whose signature fails is reported as
  // unsigned even when its text does not parse.
  if (!signature || signature->size() != kEd25519SignatureBytes || !key.Verifies(SignedText(), *signature)) {
    return "リリース一覧の署名を確認できません"_sj;
  }
  if (!readable_) return "リリース一覧が読めません"_sj;
  return "";
}

const ReleaseEntry* ReleaseList::Find(const std::string& utf8Name) const {
  // A binary search, valid because ParseEntries keeps entries_ strictly ascending; an unreadable
  // list has no entries, so every lookup gives nullptr.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), utf8Name,
                             [](const ReleaseEntry& entry, const std::string& name) { return entry.utf8Name < name; });
  return at != entries_.end() && at->utf8Name == utf8Name ? &*at : nullptr;
}

std::string ReleaseList::SignedText() const {
  // The header line fixes the format. With number 7 the text begins "ZelStart release list
  // 1\n7\n", then the date-time line and the entries. Any changed byte invalidates every stored
  // signature.
  std::string signedText = "ZelStart release list 1\n";
  signedText += std::to_string(number_);
  signedText += '\n';
  signedText += SignedDateTimeText(dateTime_);
  signedText += '\n';
  signedText += entriesText_;
  return signedText;
}

std::string EntriesText(std::vector<ReleaseEntry> entries) {
  // std::string's ordering compares bytes, the same order ParseEntries demands. Duplicate names
  // are kept here, and ParseEntries would then refuse the text.
  std::sort(entries.begin(), entries.end(),
            [](const ReleaseEntry& a, const ReleaseEntry& b) { return a.utf8Name < b.utf8Name; });
  std::string lines;
  for (const ReleaseEntry& entry : entries) {
    lines += entry.utf8Name;
    lines += '\t';
    lines += std::to_string(entry.size);
    lines += '\t';
    lines += entry.sha256;
    lines += '\t';
    lines += entry.dateTime;
    lines += '\n';
  }
  return lines;
}

std::string EntryProblem(const ReleaseEntry* entry, std::optional<std::uint64_t> size, const std::string& dateTime,
                         const std::optional<std::string>& sha256) {
  // The order of the checks decides which single verdict is printed: presence, then size, then
  // date-time, then body.
  if (!entry) return "リリース一覧にありません"_sj;
  if (size != entry->size) return "ファイルサイズがリリース一覧と異なります"_sj;
  if (entry->dateTime != dateTime) return "ファイル日時がリリース一覧と異なります"_sj;
  if (sha256 && entry->sha256 != *sha256) return "ファイル本体がリリース一覧と異なります"_sj;
  return "";
}

ListedRows::ListedRows(const ReleaseList& list) : list_(list) {}

std::string ListedRows::Problem(const std::string& utf8Name, std::optional<std::uint64_t> size,
                                const std::string& dateTime, const std::optional<std::string>& sha256) {
  // insert returns false for a name already seen, so a second row of the same name gets nullptr
  // and is reported as not in the list.
  const ReleaseEntry* entry = rowsSeen_.insert(utf8Name).second ? list_.Find(utf8Name) : nullptr;
  return EntryProblem(entry, size, dateTime, sha256);
}

std::vector<std::string> ListedRows::EntriesWithoutRow() const {
  std::vector<std::string> names;
  for (const ReleaseEntry& entry : list_.Entries()) {
    if (!rowsSeen_.contains(entry.utf8Name)) names.push_back(entry.utf8Name);
  }
  return names;
}

std::optional<ReleaseList> CheckedReleaseList(db::Connection& connection, const std::string& table,
                                              const crypto::PublicKey& key) {
  // The accepted number is read first, so an unreadable ".release" file raises before the database
  // is queried.
  const std::optional<std::int32_t> accepted = AcceptedNumber();
  std::optional<ReleaseList> list = ReleaseList::Read(connection);
  if (!list) {
    // With no list and none accepted, nothing is returned and the rows are judged by their own
    // signatures.
    if (!accepted) return std::nullopt;
    throw EngineFailure(text::Format("リリース一覧がありません\rテーブル名=%s\r受け入れた番号=%d"_sj, releaselist::kTable,
                                     *accepted));
  }
  if (std::string defect = list->Defect(key); !defect.empty()) throw EngineFailure(defect + NamingTable());
  // An equal number passes, since the same list may be read again; only a strictly lower one is
  // refused.
  if (accepted && list->Number() < *accepted) {
    throw EngineFailure(text::Format("リリース一覧が受け入れたものより古いです\rテーブル名=%s\r番号=%d\r受け入れた番号=%d"_sj,
                                     releaselist::kTable, list->Number(), *accepted));
  }
  // The rows are compared only after the signature and the number have held.
  RequireRowsListed(connection, table, *list);
  return list;
}

void AcceptReleaseList(const ReleaseList& list) {
  const std::optional<std::int32_t> accepted = AcceptedNumber();
  // The stored number never goes down, and an equal one is not written again.
  if (accepted && *accepted >= list.Number()) return;
  os::WriteWholeFile(AcceptedPath(), std::to_string(list.Number()) + "\r\n");
}
