// The signed list of a whole release, kept in the one-row table "dsoft_release": which files make the release,
// with their sizes, date-times and SHA-256, under a number that only grows. ZelPublish writes and checks it; the
// download refuses a table that is not the list, and a list older than the one its workstation accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/db/connection.h"
#include "platform/text/datetime.h"
#include "platform/text/sjis.h"

namespace releaselist {

inline constexpr const char* kTable = "dsoft_release";
inline const std::string kNumberColumn = "番号"_sj;      // one more than the list it replaced
inline const std::string kDateTimeColumn = "日時"_sj;    // when it was signed
inline const std::string kEntriesColumn = "一覧"_sj;     // the entries, one line a row of "dsoft"
inline constexpr const char* kSignatureColumn = "SIGNATURE";

}  // namespace releaselist

// One row of "dsoft" as the list holds it: its name as the database holds it (UTF-8), the size and SHA-256 of its
// bytes, its date-time as the signed texts give it (yyyy-mm-dd hh:nn:ss).
struct ReleaseEntry {
  std::string utf8Name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string dateTime;
  bool operator==(const ReleaseEntry&) const = default;
};

class ReleaseList {
 public:
  // The list of `entries` under `number`, signed now by the private key in `privatePem`.
  static ReleaseList Signed(std::int32_t number, std::vector<ReleaseEntry> entries, const std::string& privatePem);
  // The list stored in the table; nothing when there is no such table or it has no row. Raises EngineFailure
  // when it has more than one row or a value is missing.
  static std::optional<ReleaseList> Read(db::Connection& connection);

  // Puts the list in place of the one the table holds; does not commit.
  void Store(db::Connection& connection) const;

  // What is wrong with the list under `key`; empty when it holds.
  std::string Defect(const crypto::PublicKey& key) const;

  std::int32_t Number() const { return number_; }
  // In name order; the entries of a list without Defect.
  const std::vector<ReleaseEntry>& Entries() const { return entries_; }
  // The entry of the name; nullptr when the list has none.
  const ReleaseEntry* Find(const std::string& utf8Name) const;

 private:
  // The text the signature covers.
  std::string SignedText() const;

  std::int32_t number_ = 0;
  text::DateTime dateTime_;
  std::string entriesText_;  // "一覧" as stored, UTF-8
  std::string signature_;    // base64
  std::vector<ReleaseEntry> entries_;
  bool readable_ = false;  // entriesText_ is well-formed: one line of four fields an entry, names in order
};

// "一覧": a line per entry, in the byte order of the names, its name, size, SHA-256 and date-time separated by tabs,
// each line ending in LF.
std::string EntriesText(std::vector<ReleaseEntry> entries);

// What is wrong with a row of the table against its entry (nullptr: none), as the verdict ZelPublish prints;
// empty when the row is the entry. The size is nothing for a NULL or a negative one; the date-time is in the
// form of the signed texts; the SHA-256 is compared only when given.
std::string EntryProblem(const ReleaseEntry* entry, std::optional<std::uint64_t> size, const std::string& dateTime,
                         const std::optional<std::string>& sha256 = std::nullopt);
// The verdict on an entry that no row of the table has.
inline const std::string kListedWithoutRow = "リリース一覧のファイルに行がありません"_sj;

// The rows of the table, one by one, against the entries of a list without Defect: each entry stands for one row.
class ListedRows {
 public:
  explicit ListedRows(const ReleaseList& list);
  // EntryProblem of the row; a second row of a name is not in the list.
  std::string Problem(const std::string& utf8Name, std::optional<std::uint64_t> size, const std::string& dateTime,
                      const std::optional<std::string>& sha256 = std::nullopt);
  // The names (UTF-8) of the entries no row had, in name order.
  std::vector<std::string> EntriesWithoutRow() const;

 private:
  const ReleaseList& list_;
  std::set<std::string> rowsSeen_;
};

// The download's side: the list of the table on `connection` checked with the release key before anything is
// downloaded. Raises EngineFailure, with a message that names what is wrong, when the list fails its signature,
// is older than the one this workstation accepted (in the file beside the program with the extension ".release"),
// is missing after one was accepted, or when the rows of `table` are not its entries. Nothing before the
// workstation's first list: the rows are then checked by their own signatures only.
std::optional<ReleaseList> CheckedReleaseList(db::Connection& connection, const std::string& table,
                                              const crypto::PublicKey& key);
// Keeps the list's number as the highest this workstation accepted, after everything it lists is in place.
void AcceptReleaseList(const ReleaseList& list);
