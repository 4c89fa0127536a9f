// The download: each row of the distribution table becomes a verified file in the local folder, and each step
// a line of the download log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "zelstart/engine/downloadlog.h"
#include "zelstart/engine/events.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/patch.h"
#include "zelstart/engine/releaselist.h"

// Sets the connection up as the download reads on it: read committed, work permanent at Commit only.
void PrepareDownloadConnection(db::Connection& connection);

class DownloadEngine {
 public:
  // Reads the table on `connection`, which must be connected when DownloadAll runs; reports to `events`.
  DownloadEngine(db::Connection& connection, DownloadEvents& events);

  std::string TableName, SubFolder;
  // The local path of the last row DownloadAll handled: empty after a failed download, the program to start.
  std::string LastFilePath;
  // How long the download pauses after each written file, before its digest is taken.
  int PauseMilliseconds = 200;
  // What the last DownloadAll did: the files it put in place, and the bytes of the bodies it read for them,
  // those of a file that failed its check included.
  int FilesWritten = 0;
  std::uint64_t BytesRead = 0;

  // 1 selects the software table "dsoft" in the program's own folder.
  void SetMode(int mode);
  // The folder the files land in, ending in a separator.
  std::string LocalFolder() const;

  // Writes every missing or differing file, stopping at the first that fails; logs each step. A file comes
  // through a chain of patches where the table of patches has one cheaper than its body, and whole where the
  // chain fails. A row that
  // cannot be kept current (a value missing, a negative size, a name that is unsafe or not CP932 text) is
  // refused with an error to the events and a log entry, and counts as a failed download, as does a file
  // whose MD5 or signature fails, or whose bytes are not its entry's in the signed list of the release. A list
  // that the release key refuses, or rows that are not its entries, raise EngineFailure before anything is
  // downloaded, as does a table or a column that is missing; errors of the
  // database and of the file system reach the caller as their layers raise them, after a last log entry that
  // gives their message.
  void DownloadAll();

 private:
  void DownloadRows(DownloadLog& log);
  // Writes the file of the current row into a temporary file of this process's own and moves it into place
  // only when its MD5 matches and, with a release key, its signature holds. False, after saying why, when the
  // row is refused, the disk has no room for the file, or the MD5 or the signature fails.
  bool DownloadFile(DownloadLog& log);
  // Puts the file of the current row into `temporary` through the cheapest chain of patches from the local file
  // at `target`, or from no file, when the chain costs less than the whole body. nullopt when there is none, and,
  // after logging why, when the chain fails: the whole body then comes in its place.
  std::optional<FileDigests> PatchIntoFile(DownloadLog& log, const std::string& target,
                                           const std::string& temporary);
  // Applies the chain, whose patches are `cost` bytes, from the file `base` (empty: none) into `temporary`.
  FileDigests ApplyChain(const std::vector<PatchLink>& chain, std::int64_t cost, const std::string& base,
                         const std::string& target, const std::string& temporary);
  FileDigests WriteWholeBody(const std::string& temporary);
  // The patches of the file, without their bodies.
  std::vector<PatchLink> PatchLinksOf(const std::string& name);
  // Opens the rows of the table, with the body, the MD5 and the signature where the table has them.
  void OpenRows();
  // Why the current row cannot be kept current, as the message that names the table, the file and the column
  // says it; empty when it can. The body is looked at only when `withBody`.
  std::string RowDefect(bool withBody);
  void RefuseRow(DownloadLog& log, const std::string& defect);
  // The field of the current row; raises EngineFailure naming the table and the column when the table has none.
  db::Field& RequiredField(const std::string& column);

  DownloadEvents& events_;
  db::Connection& connection_;
  db::Query rows_;
  db::Query patches_;
  // Whether the database has the table of patches; without it every file comes whole.
  bool patchTable_ = false;
  // The public key beside the program (its name with the extension ".pub") that signed releases are
  // checked with, read when DownloadAll begins: a row that replaces it takes effect at the next run.
  // Without that file, rows are not checked.
  std::optional<crypto::PublicKey> releaseKey_;
  // The signed list of the release the rows were checked against, with a release key and once the
  // workstation met its first list.
  std::optional<ReleaseList> releaseList_;
};
