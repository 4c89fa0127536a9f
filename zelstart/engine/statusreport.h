// The report of an unattended run: one row per workstation folder in the table "dsoft_status" beside "dsoft",
// which ZelPublish creates and lists, so that the administrator sees which workstations took the release.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/db/connection.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/download.h"
#include "zelstart/engine/restructure.h"

namespace dsoft_status {

inline constexpr const char* kTable = "dsoft_status";
// The columns, and the most characters each text column holds; the first two are the primary key.
inline const std::string kHostColumn = "端末名"_sj;
inline const std::string kFolderColumn = "フォルダー"_sj;
inline const std::string kUserColumn = "利用者"_sj;
inline const std::string kVersionColumn = "版"_sj;
inline const std::string kTimeColumn = "日時"_sj;  // the server's time of the report
inline const std::string kResultColumn = "結果"_sj;
inline const std::string kRestructuringColumn = "構造変更"_sj;
inline const std::string kFilesColumn = "ファイル数"_sj;
inline const std::string kBytesColumn = "バイト数"_sj;
inline const std::string kMillisecondsColumn = "所要ミリ秒"_sj;
inline const std::string kMessageColumn = "メッセージ"_sj;
inline constexpr int kHostCharacters = 63;
inline constexpr int kFolderCharacters = 255;
inline constexpr int kUserCharacters = 63;
inline constexpr int kVersionCharacters = 20;
inline constexpr int kWordCharacters = 20;  // the result and the restructuring
inline constexpr int kMessageCharacters = 1000;

}  // namespace dsoft_status

// How an unattended run ended, as "結果" holds it.
enum class RunResult {
  Current,  // "最新": nothing to download
  Updated,  // "更新": files downloaded
  Failed,   // "失敗"
  Stopped,  // "中止": the user stopped the countdown
};
std::string ResultText(RunResult result);
// "なし", "完了" or "失敗", as "構造変更" holds it.
std::string RestructuringText(RestructureResult result);

// Where a report comes from: the host, ZelStart's folder, the login name and ZelStart's version (CP932).
struct Workstation {
  std::string host, folder, user, version;
};
// This process's, with ZelStart's folder that of its program file.
Workstation ThisWorkstation(const std::string& version);

// One run's report, filled in as the run goes. Its milliseconds run from its making, the end of the countdown,
// to its writing.
class StatusReport {
 public:
  explicit StatusReport(Workstation workstation);

  RunResult result = RunResult::Failed;
  RestructureResult restructuring = RestructureResult::None;
  int files = 0;
  std::uint64_t bytes = 0;

  // What the download did: the files and bytes, current or updated, failed when it left nothing to start.
  void TakeDownload(const DownloadEngine& download);
  // The run failed and gives up with this message.
  void GiveUp(const std::string& message);
  // Keeps the message of a failure the run showed, unless it keeps an earlier one: the report holds the first.
  void NoteFailure(const std::string& message);
  const std::string& Message() const { return message_; }

  // One UPDATE OR INSERT of the row of this workstation folder on `connection`, committed, with the server's
  // time; texts too long for their column are cut to it. A report that cannot be written (no table, no right
  // to write it, the server gone) is left unwritten without a word: it never raises and changes nothing else.
  void Write(db::Connection& connection) const noexcept;

 private:
  Workstation workstation_;
  std::chrono::steady_clock::time_point started_;
  std::string message_;
};
