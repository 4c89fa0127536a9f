// The freshness check and download of the distribution table.
#include "zelstart/engine/download.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <variant>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/dsoft.h"
#include "zelstart/engine/failure.h"
#include "zelstart/engine/filedigest.h"
#include "zelstart/engine/freespace.h"
#include "zelstart/engine/localfile.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/releasesignature.h"
#include "zelstart/engine/ticker.h"

namespace {

// A download is written under its target's name, this suffix and the id of its process, and renamed over the
// target once verified: no other process writes or renames that file.
const char kTemporarySuffix[] = ".zeldown";

std::string TemporaryPathOf(const std::string& target) {
  return target + "." + std::to_string(os::CurrentProcessId()) + kTemporarySuffix;
}

// Whether the file is a temporary download that no running process writes: the file of a killed run, or of
// a version that named it without its process.
bool IsLeftoverDownload(const std::string& fileName) {
  if (!fileName.ends_with(kTemporarySuffix)) return false;
  const std::string stem = fileName.substr(0, fileName.size() - std::strlen(kTemporarySuffix));
  const std::string id = stem.substr(stem.rfind('.') + 1);
  if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) return true;
  const int process = std::stoi(id);
  // Nothing of this process is under way while a run starts.
  return process == os::CurrentProcessId() || !os::ProcessExists(process);
}

// Removes the temporary files of downloads whose process is gone.
void DeleteLeftoverDownloads(const std::string& folder) {
  for (const std::string& fileName : os::FileNamesIn(folder)) {
    if (IsLeftoverDownload(fileName)) os::DeleteFile(folder + fileName);
  }
}

// The value as CP932 text; nullopt when it is no valid text or holds a character CP932 cannot.
std::optional<std::string> ExactText(const db::Field& field) {
  const db::Value value = field.AsValue();
  if (const auto* stored = std::get_if<db::NativeText>(&value)) return text::FromUtf8Exactly(stored->utf8);
  return field.AsString();
}

// The key signed releases are checked with, when the program has one beside it. Raises when that file cannot
// be read or holds no public key: never a silent fall-back to unsigned releases.
std::optional<crypto::PublicKey> ReadReleaseKey() {
  const std::string path = os::ChangeFileExt(os::ProgramFilePath(), ".pub");
  if (!os::FileExists(path)) return std::nullopt;
  try {
    return crypto::PublicKey(os::ReadWholeFile(path));
  } catch (const text::Exception& error) {
    throw EngineFailure("公開鍵ファイルが使えません\r"_sj + path + "\r" + error.Message());
  }
}

std::string MissingColumnMessage(const std::string& table, const std::string& column) {
  return "列がありません\rテーブル名="_sj + table + "\r列名="_sj + column;
}

// Removes the temporary download when the download ends without moving it into place.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(std::string path) : path_(std::move(path)) {}
  ~TemporaryFileGuard() {
    if (os::FileExists(path_)) os::DeleteFile(path_);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
  std::string path_;
};

// Tells the events that a file's download is under way, and that it is over, whichever way it ends.
class FileReport {
 public:
  FileReport(DownloadEvents& events, const std::string& name, std::int32_t size) : events_(events) {
    events_.FileStarted(name, size);
  }
  ~FileReport() { events_.FileFinished(); }
  FileReport(const FileReport&) = delete;
  FileReport& operator=(const FileReport&) = delete;

 private:
  DownloadEvents& events_;
};

// The local file differs from the row: either its date-time or its size (both are always read).
bool DiffersFromRow(const std::string& path, text::DateTime storedDateTime, std::int32_t storedSize) {
  text::DateTime localDateTime = GetFileDateTime(path);
  std::int32_t localSize = GetFileSizeBytes(path);
  return storedDateTime != localDateTime || storedSize != localSize;
}

// The largest a file in the middle of a chain may be, for a row of `rowSize` bytes: twice the row. A program
// grows or shrinks between releases by far less than that, and a frame that declares more is refused before a
// byte of it is written. Never above a 32-bit count, the most a row's file can be.
std::uint64_t BetweenLinksBound(std::uint64_t rowSize) { return std::min<std::uint64_t>(2 * rowSize, INT_MAX); }

// The room a chain of `links` takes at its peak beside the local file: the file a link applies to, unless it is
// the local one, and its result, each of a file in the middle at most BetweenLinksBound.
std::uint64_t ChainRoom(std::size_t links, std::uint64_t rowSize) {
  if (links == 1) return rowSize;
  const std::uint64_t between = BetweenLinksBound(rowSize);
  return between + (links == 2 ? rowSize : std::max(between, rowSize));
}

}  // namespace

void PrepareDownloadConnection(db::Connection& connection) {
  connection.AutoCommit = false;
  connection.TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
}

DownloadEngine::DownloadEngine(db::Connection& connection, DownloadEvents& events)
    : events_(events), connection_(connection), rows_(connection), patches_(connection) {}

void DownloadEngine::SetMode(int mode) {
  if (mode == 1) {
    TableName = dsoft::kTable;
    SubFolder.clear();
  }
}

std::string DownloadEngine::LocalFolder() const {
  std::string folder = os::PathBesideProgram(SubFolder);
  if (!folder.ends_with(os::HostPaths().separator)) folder += os::HostPaths().separator;
  return folder;
}

void DownloadEngine::DownloadAll() {
  LastFilePath.clear();
  FilesWritten = 0;
  BytesRead = 0;
  DownloadLog log(LocalFolder(), events_);
  log.Delete();
  log.Write("ダウンロードを開始します。"_sj);
  try {
    DownloadRows(log);
  } catch (const std::exception& error) {
    // The log is what the administrator reads afterwards: it says why the download stopped.
    log.Write("ダウンロード中断 "_sj + error.what());
    rows_.Close();
    throw;
  }
}

void DownloadEngine::DownloadRows(DownloadLog& log) {
  const std::string folder = LocalFolder();
  DeleteLeftoverDownloads(folder);
  // Program files replaced while they ran, left aside until they ended (Windows).
  os::DeleteReplacedFiles(folder);
  releaseKey_ = ReadReleaseKey();
  releaseList_.reset();
  if (releaseKey_) releaseList_ = CheckedReleaseList(connection_, TableName, *releaseKey_);
  patchTable_ = IsTable(connection_, dsoftpatch::kTable);
  OpenRows();
  bool complete = true;
  for (; !rows_.Eof(); rows_.Next()) {
    if (std::string defect = RowDefect(false); !defect.empty()) {
      RefuseRow(log, defect);
      LastFilePath.clear();
      complete = false;
      break;
    }
    const std::string name = rows_.FieldByName(dsoft::kNameColumn).AsString();
    const std::string path = folder + name;
    const bool needed = !os::FileExists(path) ||
                        DiffersFromRow(path, rows_.FieldByName(dsoft::kDateTimeColumn).AsDateTime(),
                                       rows_.FieldByName(dsoft::kSizeColumn).AsInteger());
    LastFilePath = path;
    if (!needed) {
      log.Write("ファイルは最新ダウンロード不要 "_sj + name);
      continue;
    }
    log.Write("ダウンロード開始 "_sj + name);
    if (!DownloadFile(log)) {
      LastFilePath.clear();
      complete = false;
      break;
    }
  }
  rows_.Close();
  if (releaseList_ && complete) AcceptReleaseList(*releaseList_);
  log.Write("ダウンロード終了。"_sj);
}

void DownloadEngine::OpenRows() {
  const std::set<std::string> columns = ColumnsOf(rows_, TableName);
  std::string selected;
  for (const std::string& column : {dsoft::kNameColumn, dsoft::kDateTimeColumn, dsoft::kSizeColumn}) {
    // No columns at all: no table, which the server's own message names when the rows are selected.
    if (!columns.empty() && !columns.contains(column)) throw EngineFailure(MissingColumnMessage(TableName, column));
    if (!selected.empty()) selected += ',';
    selected += db::QuotedIdentifier(column);
  }
  // Read only when a row is downloaded: a table without them serves a workstation whose files are current.
  for (const std::string& column : {dsoft::kBodyColumn, std::string(dsoft::kMD5Column), std::string(dsoft::kSignatureColumn)}) {
    if (!columns.contains(column)) continue;
    selected += ',';
    selected += db::QuotedIdentifier(column);
  }
  // BLOBs come as ids: a body is read only for a file that is downloaded.
  rows_.SetSQL("SELECT " + selected + " FROM " + TableName);
  rows_.Open();
}

bool DownloadEngine::DownloadFile(DownloadLog& log) {
  const std::string folder = LocalFolder();
  if (!os::ForceDirectories(folder)) {
    events_.ShowError(text::Format("フォルダーが作成できません\r%s"_sj, folder));
    return false;
  }
  if (std::string defect = RowDefect(true); !defect.empty()) {
    RefuseRow(log, defect);
    return false;
  }
  const std::string rowName = rows_.FieldByName(dsoft::kNameColumn).AsString();
  const text::DateTime rowDateTime = rows_.FieldByName(dsoft::kDateTimeColumn).AsDateTime();
  const std::int32_t rowSize = rows_.FieldByName(dsoft::kSizeColumn).AsInteger();
  const std::string rowMD5 = RequiredField(dsoft::kMD5Column).AsString();
  const std::string signedName = Utf8TextOf(rows_.FieldByName(dsoft::kNameColumn));
  const db::Field* signatureField = rows_.FindField(dsoft::kSignatureColumn);
  std::optional<std::string> rowSignature;
  if (signatureField && !signatureField->IsNull()) rowSignature = signatureField->AsString();
  const std::string target = folder + rowName;
  // The file it replaces stays until the new one is verified: both need their room at once.
  if (std::optional<std::string> shortage = SpaceShortage(folder, static_cast<std::uint64_t>(rowSize))) {
    RefuseRow(log, *shortage);
    return false;
  }
  const std::string temporary = TemporaryPathOf(target);
  // Left there by an earlier process that had this one's id: the download is always a new file of its own.
  os::DeleteFile(temporary);
  TemporaryFileGuard removeUnlessMoved(temporary);

  std::optional<FileDigests> patched = PatchIntoFile(log, target, temporary);
  const FileDigests digests = patched ? *patched : WriteWholeBody(temporary);
  SetFileDateTime(temporary, rowDateTime);
  os::Sleep(PauseMilliseconds);
  events_.Tick();
  if (digests.md5 != rowMD5) {
    os::DeleteFile(temporary);
    events_.ShowError("MD5確認NG"_sj);
    log.Write("MD5確認NG"_sj);
    return false;
  }
  if (releaseKey_ && CheckRelease(*releaseKey_, signedName, rowDateTime, rowSize, digests.size, digests.sha256,
                                  rowSignature) != SignatureCheck::Valid) {
    os::DeleteFile(temporary);
    events_.ShowError("署名を確認できません\rファイル名="_sj + rowName);
    log.Write("署名確認NG"_sj);
    return false;
  }
  // The list was checked before the download; a row changed since is refused here, and so are bytes the list
  // does not sign.
  if (releaseList_) {
    if (std::string problem = EntryProblem(releaseList_->Find(signedName), digests.size,
                                           SignedDateTimeText(rowDateTime), digests.sha256);
        !problem.empty()) {
      os::DeleteFile(temporary);
      RefuseRow(log, problem + "\rテーブル名="_sj + TableName + "\rファイル名="_sj + rowName);
      return false;
    }
  }
  // The next download learns the file's MD5 from the file itself, without reading its bytes.
  TagFileMD5(temporary, rowMD5);
  std::optional<std::string> replaced;
  if (os::FileExists(target)) replaced = target;
  if (!os::SetProgramFileMode(temporary, replaced) || !os::ReplaceFile(temporary, target)) {
    throw os::FileError("ファイルが置き換えられません\r"_sj + target);
  }
  ++FilesWritten;
  log.Write("ダウンロード成功"_sj);
  return true;
}

std::optional<FileDigests> DownloadEngine::PatchIntoFile(DownloadLog& log, const std::string& target,
                                                         const std::string& temporary) {
  if (!patchTable_) return std::nullopt;
  const std::string name = rows_.FieldByName(dsoft::kNameColumn).AsString();
  const std::int32_t size = rows_.FieldByName(dsoft::kSizeColumn).AsInteger();
  const std::string md5 = RequiredField(dsoft::kMD5Column).AsString();
  try {
    const std::vector<PatchLink> links = PatchLinksOf(name);
    if (links.empty()) return std::nullopt;
    std::string base;
    std::optional<std::vector<PatchLink>> chain;
    if (os::FileExists(target)) {
      // A file that is already the row's bytes under another date-time has nothing to apply: it comes whole.
      if (const std::string localMD5 = LocalFileMD5(target); localMD5 != md5) {
        chain = CheapestChain(links, localMD5, md5);
        if (chain) base = target;
      }
    }
    if (!chain) chain = CheapestChain(links, "", md5);
    if (!chain) return std::nullopt;
    std::int64_t cost = 0;
    for (const PatchLink& link : *chain) cost += link.size;
    if (cost >= size) return std::nullopt;
    // The row's own room was there before; the files in the middle of a longer chain need theirs.
    if (std::optional<std::string> shortage = SpaceShortage(LocalFolder(), ChainRoom(chain->size(), size))) {
      throw PatchError(*shortage);
    }
    FileDigests digests = ApplyChain(*chain, cost, base, target, temporary);
    log.Write("差分適用 "_sj + name + " " + std::to_string(cost) + "/" + std::to_string(size));
    return digests;
  } catch (const std::exception& error) {
    // Whatever went wrong, the whole body is still there to download.
    os::DeleteFile(temporary);
    log.Write("差分適用失敗 "_sj + name + " " + error.what());
    return std::nullopt;
  }
}

FileDigests DownloadEngine::ApplyChain(const std::vector<PatchLink>& chain, std::int64_t cost, const std::string& base,
                                       const std::string& target, const std::string& temporary) {
  const std::string name = rows_.FieldByName(dsoft::kNameColumn).AsString();
  const auto rowSize = static_cast<std::uint64_t>(rows_.FieldByName(dsoft::kSizeColumn).AsInteger());
  // The progress counts the bytes of the patches, which are what travels.
  FileReport report(events_, name, static_cast<std::int32_t>(cost));
  Ticker ticker(events_);
  std::uint64_t readBefore = 0;
  std::string from = base;
  std::unique_ptr<TemporaryFileGuard> removeFrom;
  FileDigests digests;
  for (std::size_t step = 0; step < chain.size(); ++step) {
    const bool last = step + 1 == chain.size();
    // Every file but the last result is a temporary file of this process's own, gone with the chain.
    const std::string into = last ? temporary : TemporaryPathOf(target + ".patch" + std::to_string(step + 1));
    auto removeInto = last ? nullptr : std::make_unique<TemporaryFileGuard>(into);
    // The chain's links have no negative size.
    const std::unique_ptr<db::BlobReader> body =
        ReadNoFurtherThan(OpenPatchBody(patches_, name, chain[step]), static_cast<std::uint64_t>(chain[step].size));
    std::uint64_t readNow = 0;
    const ResultBound bound = last ? ResultBound{rowSize, true} : ResultBound{BetweenLinksBound(rowSize), false};
    digests = ApplyPatch(from, *body, into, bound, last && releaseKey_.has_value(), [&](std::uint64_t read) {
      BytesRead += read - readNow;
      readNow = read;
      events_.FileRead(readBefore + read);
      ticker.TickIfDue();
    });
    readBefore += readNow;
    if (digests.md5 != chain[step].md5) throw PatchError("差分の結果のMD5が一致しません"_sj);
    from = into;
    removeFrom = std::move(removeInto);
  }
  return digests;
}

FileDigests DownloadEngine::WriteWholeBody(const std::string& temporary) {
  FileReport report(events_, rows_.FieldByName(dsoft::kNameColumn).AsString(),
                    rows_.FieldByName(dsoft::kSizeColumn).AsInteger());
  Ticker ticker(events_);
  const FileDigests digests = SaveBlobToFile(
      rows_, dsoft::kBodyColumn, temporary,
      [this, &ticker](std::uint64_t read) {
        events_.FileRead(read);
        ticker.TickIfDue();
      },
      releaseKey_.has_value());
  BytesRead += digests.size;
  return digests;
}

std::vector<PatchLink> DownloadEngine::PatchLinksOf(const std::string& name) {
  patches_.Close();
  patches_.SetSQL("SELECT " + db::QuotedIdentifier(dsoftpatch::kBaseMD5Column) + ", " +
                  db::QuotedIdentifier(dsoftpatch::kMD5Column) + ", " + db::QuotedIdentifier(dsoftpatch::kSizeColumn) +
                  " FROM " + dsoftpatch::kTable + " WHERE " + db::QuotedIdentifier(dsoftpatch::kNameColumn) + " = :NAME");
  patches_.ParamByName("NAME").SetAsString(name);
  patches_.Open();
  std::vector<PatchLink> links;
  for (; !patches_.Eof(); patches_.Next()) {
    const db::Field &baseMD5 = patches_.FieldAt(0), &md5 = patches_.FieldAt(1), &size = patches_.FieldAt(2);
    // A row another tool left incomplete leads nowhere.
    if (baseMD5.IsNull() || md5.IsNull() || size.IsNull()) continue;
    links.push_back({baseMD5.AsString(), md5.AsString(), size.AsInteger()});
  }
  patches_.Close();
  return links;
}

std::string DownloadEngine::RowDefect(bool withBody) {
  const db::Field& nameField = rows_.FieldByName(dsoft::kNameColumn);
  const std::string shownName = nameField.AsString();  // as far as CP932 can show it
  auto naming = [&](const std::string& what, const std::string& column) {
    return what + "\rテーブル名="_sj + TableName + "\rファイル名="_sj + shownName + "\r列名="_sj + column;
  };
  if (nameField.IsNull()) return naming("列の値がありません"_sj, dsoft::kNameColumn);
  const std::optional<std::string> name = ExactText(nameField);
  if (!name || !IsBareFileName(*name)) {
    return "ダウンロードできないファイル名です\rテーブル名="_sj + TableName + "\rファイル名="_sj + shownName;
  }
  std::vector<std::string> required = {dsoft::kDateTimeColumn, dsoft::kSizeColumn};
  if (withBody) required.push_back(dsoft::kBodyColumn);
  for (const std::string& column : required) {
    if (RequiredField(column).IsNull()) return naming("列の値がありません"_sj, column);
  }
  if (rows_.FieldByName(dsoft::kSizeColumn).AsInteger() < 0) return naming("列の値が負です"_sj, dsoft::kSizeColumn);
  return "";
}

void DownloadEngine::RefuseRow(DownloadLog& log, const std::string& defect) {
  events_.ShowError(defect);
  log.Write(defect);
}

db::Field& DownloadEngine::RequiredField(const std::string& column) {
  db::Field* field = rows_.FindField(column);
  if (!field) throw EngineFailure(MissingColumnMessage(TableName, column));
  return *field;
}
