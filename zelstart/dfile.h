// The download engine: each row of the distribution table becomes a verified file in the local folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/crypto/signature.h"
#include "platform/db/query.h"
#include "platform/text/datetime.h"
#include "platform/ui/form.h"
#include "zelstart/localfile.h"

// Holder of the download; never shown. Its queries run on fCommon->ZConnectionMain, which must exist first;
// a download that lasts shows in fProgress, which must exist when DownloadAll runs.
class TfDFile : public ui::Form {
 public:
  TfDFile();

  std::string TableName, SubFolder;
  // The local path of the last row DownloadAll handled: empty after a failed download, the program to start.
  std::string LastFilePath;
  // How long the windows are served after each written file, before its digest is taken.
  int PauseMilliseconds = 200;
  // How long a file's download runs before the progress window shows it: a short one does not flash it.
  int ProgressDelayMilliseconds = 1000;

  db::Query qryDFileChk;   // name, date-time and size of every row
  db::Query qryDFileDown;  // the row being written

  // 1 selects the software table "dsoft" in the program's own folder.
  void SetMode(int mode);
  // The folder the files land in, ending in a separator.
  std::string LocalFolder();
  std::string LogFilePath();
  // Appends "date-time message" and CR LF to the download log.
  void WriteLog(const std::string& message);
  void DeleteLogFile();

  // Writes every missing or differing file, stopping at the first that fails; logs each step. A row that
  // cannot be kept current (a value missing, a negative size, a name that is unsafe or not CP932 text) is
  // refused with a message and a log entry, and counts as a failed download. Errors of the database and of
  // the file system reach the caller, after a last log entry that gives their message.
  void DownloadAll();
  // Writes the file of the first row of that name into a temporary file of this process's own and moves it
  // into place only when its MD5 matches and, with a release key, its signature holds. A download that lasts
  // shows in the progress window. False, with a message, when the row is missing or refused, or the MD5 or
  // the signature fails.
  bool DownloadFile(const std::string& name);

 private:
  void DownloadRows();
  // Why the current row of `query` cannot be kept current, as the message that names the table, the file and
  // the column says it; empty when it can. The body is looked at only when `withBody`.
  std::string RowDefect(db::Query& query, bool withBody);
  // Shows the refusal of a row in an error box and writes it to the log.
  void RefuseRow(const std::string& defect);
  // Removes the temporary files of downloads whose process is gone.
  void DeleteLeftoverDownloads(const std::string& folder);

  // The public key beside the program (its name with the extension ".pub") that signed releases are
  // checked with, read when DownloadAll begins: a row that replaces it takes effect at the next run.
  // Without that file, rows are not checked.
  std::optional<crypto::PublicKey> releaseKey_;
};

extern std::unique_ptr<TfDFile> fDFile;
