// The freshness check and download of the distribution table, its log, and the local files' times and sizes.
#include "zelstart/dfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"
#include "zelstart/releasesignature.h"

std::unique_ptr<TfDFile> fDFile;

namespace {

// A download is written under its target's name, this suffix and the id of its process, and renamed over the
// target once verified: no other process writes or renames that file.
const char kTemporarySuffix[] = ".zeldown";

const std::string kNameColumn = "ファイル名"_sj;
const std::string kDateTimeColumn = "ファイル日時"_sj;
const std::string kSizeColumn = "ファイルサイズ"_sj;
const std::string kBodyColumn = "ファイル本体"_sj;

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

// The text on one line: a log entry must not break, whatever a message or a name holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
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
    throw text::Exception("公開鍵ファイルが使えません\r"_sj + path + "\r" + error.Message());
  }
}

// A text value exactly as the database holds it, UTF-8.
std::string Utf8Text(const db::Field& field) {
  const db::Value value = field.AsValue();
  if (const auto* stored = std::get_if<db::NativeText>(&value)) return stored->utf8;
  return text::ToUtf8(field.AsString());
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

// Shows the download of one file in the progress window, without the Stop button, once it has lasted the
// delay: its name, and a bar by bytes that moves a hundredth of the size at a time and to its end. Closes the
// window when the file is done.
class DownloadProgress {
 public:
  DownloadProgress(std::string name, std::int32_t size, int delayMilliseconds)
      : name_(std::move(name)),
        size_(size),
        step_(std::max<std::uint64_t>(static_cast<std::uint64_t>(size) / 100, 1)),
        showFrom_(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMilliseconds)) {}
  ~DownloadProgress() {
    if (shown_) fProgress->Close();
  }
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  void Written(std::uint64_t bytes) {
    const auto size = static_cast<std::uint64_t>(size_);
    if (bytes < nextStep_ && bytes < size) return;  // the end is always shown
    nextStep_ = bytes + step_;
    if (!shown_) {
      if (std::chrono::steady_clock::now() < showFrom_) return;
      fProgress->StartProgress(ui::Application::Instance().MainForm(), false, size_);
      fProgress->SetInfo("ダウンロード中 "_sj + name_);
      shown_ = true;
    }
    fProgress->MoveProgress(static_cast<int>(std::min(bytes, size)));
  }

 private:
  std::string name_;
  std::int32_t size_;
  std::uint64_t step_;
  std::uint64_t nextStep_ = 0;
  std::chrono::steady_clock::time_point showFrom_;
  bool shown_ = false;
};

// The local file differs from the row: either its date-time or its size (both are always read).
bool DiffersFromRow(const std::string& path, text::DateTime storedDateTime, std::int32_t storedSize) {
  text::DateTime localDateTime = GetFileDateTime(path);
  std::int32_t localSize = GetFileSizeBytes(path);
  return storedDateTime != localDateTime || storedSize != localSize;
}

}  // namespace

TfDFile::TfDFile()
    : ui::Form("fDFile", "fDFile"), qryDFileChk(fCommon->ZConnectionMain), qryDFileDown(fCommon->ZConnectionMain) {}

void TfDFile::SetMode(int mode) {
  if (mode == 1) {
    TableName = "dsoft";
    SubFolder.clear();
  }
}

std::string TfDFile::LocalFolder() {
  std::string folder = os::PathBesideProgram(SubFolder);
  if (!folder.ends_with(os::HostPaths().separator)) folder += os::HostPaths().separator;
  return folder;
}

std::string TfDFile::LogFilePath() { return LocalFolder() + "DownLoadFileLog.txt"; }

void TfDFile::WriteLog(const std::string& message) {
  AppendTextToFile(LogFilePath(), text::Format("%s %s\r\n", NowText(), message));
}

void TfDFile::DeleteLogFile() {
  std::string path = LogFilePath();
  if (os::FileExists(path) && !os::DeleteFile(path)) ErrorBox("ファイルが削除できません\r"_sj + path);
}

void TfDFile::DownloadAll() {
  DeleteLogFile();
  WriteLog("ダウンロードを開始します。"_sj);
  try {
    DownloadRows();
  } catch (const std::exception& error) {
    // The log is what the administrator reads afterwards: it says why the download stopped.
    WriteLog("ダウンロード中断 "_sj + OneLine(error.what()));
    throw;
  }
}

void TfDFile::DownloadRows() {
  DeleteLeftoverDownloads(LocalFolder());
  releaseKey_ = ReadReleaseKey();
  if (!OpenQuery(qryDFileChk,
                 text::Format("SELECT !No!,!ファイル名!,!ファイル日時!,!ファイルサイズ! FROM %s "_sj, TableName))) {
    return;
  }
  std::string folder = LocalFolder();
  LastFilePath.clear();
  for (; !qryDFileChk.Eof(); qryDFileChk.Next()) {
    if (std::string defect = RowDefect(qryDFileChk, false); !defect.empty()) {
      RefuseRow(defect);
      LastFilePath.clear();
      break;
    }
    std::string name = qryDFileChk.FieldByName(kNameColumn).AsString();
    text::DateTime storedDateTime = qryDFileChk.FieldByName(kDateTimeColumn).AsDateTime();
    std::int32_t storedSize = qryDFileChk.FieldByName(kSizeColumn).AsInteger();
    std::string path = folder + name;
    bool needed = !os::FileExists(path) || DiffersFromRow(path, storedDateTime, storedSize);
    LastFilePath = path;
    if (!needed) {
      WriteLog("ファイルは最新ダウンロード不要 "_sj + name);
      continue;
    }
    WriteLog("ダウンロード開始 "_sj + name);
    if (!DownloadFile(name)) {
      LastFilePath.clear();
      break;
    }
  }
  qryDFileChk.Close();
  qryDFileDown.Close();
  WriteLog("ダウンロード終了。"_sj);
}

bool TfDFile::DownloadFile(const std::string& name) {
  std::string folder = LocalFolder();
  if (!os::ForceDirectories(folder)) {
    ErrorBox(text::Format("フォルダーが作成できません\r%s"_sj, folder));
    return false;
  }
  // The name is a parameter: a "!" or a quote in it stays part of the name.
  qryDFileDown.Close();
  qryDFileDown.SetSQL(BangToDoubleQuote(text::Format("SELECT * FROM %s WHERE !ファイル名!=:NAME"_sj, TableName)));
  qryDFileDown.ParamByName("NAME").SetAsString(name);
  qryDFileDown.Open();
  if (qryDFileDown.RecordCount() == 0) {
    ErrorBox("指定のファイルが存在しません\rテーブル名="_sj + TableName + "\rファイル名="_sj + name);
    return false;
  }
  // The first row of the name is written, which need not be the row DownloadAll looked at.
  if (std::string defect = RowDefect(qryDFileDown, true); !defect.empty()) {
    RefuseRow(defect);
    return false;
  }
  // The row is read before the pause, in which the windows may run another query.
  std::string rowName = qryDFileDown.FieldByName(kNameColumn).AsString();
  text::DateTime rowDateTime = qryDFileDown.FieldByName(kDateTimeColumn).AsDateTime();
  std::int32_t rowSize = qryDFileDown.FieldByName(kSizeColumn).AsInteger();
  std::string rowMD5 = qryDFileDown.FieldByName("MD5").AsString();
  std::string signedName = Utf8Text(qryDFileDown.FieldByName(kNameColumn));
  const db::Field* signatureField = qryDFileDown.FindField(kSignatureColumn);
  std::optional<std::string> rowSignature;
  if (signatureField && !signatureField->IsNull()) rowSignature = signatureField->AsString();
  std::string target = folder + rowName;
  std::string temporary = TemporaryPathOf(target);
  // Left there by an earlier process that had this one's id: the download is always a new file of its own.
  os::DeleteFile(temporary);
  TemporaryFileGuard removeUnlessMoved(temporary);

  FileDigests digests;
  {
    DownloadProgress progress(rowName, rowSize, ProgressDelayMilliseconds);
    SaveBlobToFile(qryDFileDown, kBodyColumn, temporary,
                   [&progress](std::uint64_t written) { progress.Written(written); });
    SetFileDateTime(temporary, rowDateTime);
    os::Sleep(PauseMilliseconds);
    ui::Application::ProcessMessages();
    // One read of the file gives both digests.
    digests = DigestsOfFile(temporary, releaseKey_.has_value());
  }
  if (digests.md5 != rowMD5) {
    os::DeleteFile(temporary);
    ErrorBox("MD5確認NG"_sj);
    WriteLog("MD5確認NG"_sj);
    return false;
  }
  if (releaseKey_ && CheckRelease(*releaseKey_, signedName, rowDateTime, rowSize, digests.size, digests.sha256,
                                  rowSignature) != SignatureCheck::Valid) {
    os::DeleteFile(temporary);
    ErrorBox("署名を確認できません\rファイル名="_sj + rowName);
    WriteLog("署名確認NG"_sj);
    return false;
  }
  std::optional<std::string> replaced;
  if (os::FileExists(target)) replaced = target;
  if (!os::SetProgramFileMode(temporary, replaced) || !os::ReplaceFile(temporary, target)) {
    throw os::FileError("ファイルが置き換えられません\r"_sj + target);
  }
  WriteLog("ダウンロード成功"_sj);
  return true;
}

std::string TfDFile::RowDefect(db::Query& query, bool withBody) {
  const db::Field& nameField = query.FieldByName(kNameColumn);
  const std::string shownName = nameField.AsString();  // as far as CP932 can show it
  auto naming = [&](const std::string& what, const std::string& column) {
    return what + "\rテーブル名="_sj + TableName + "\rファイル名="_sj + shownName + "\r列名="_sj + column;
  };
  if (nameField.IsNull()) return naming("列の値がありません"_sj, kNameColumn);
  const std::optional<std::string> name = ExactText(nameField);
  if (!name || !IsBareFileName(*name)) {
    return "ダウンロードできないファイル名です\rテーブル名="_sj + TableName + "\rファイル名="_sj + shownName;
  }
  std::vector<std::string> required = {kDateTimeColumn, kSizeColumn};
  if (withBody) required.push_back(kBodyColumn);
  for (const std::string& column : required) {
    if (query.FieldByName(column).IsNull()) return naming("列の値がありません"_sj, column);
  }
  if (query.FieldByName(kSizeColumn).AsInteger() < 0) return naming("列の値が負です"_sj, kSizeColumn);
  return "";
}

void TfDFile::RefuseRow(const std::string& defect) {
  ErrorBox(defect);
  WriteLog(OneLine(defect));
}

void TfDFile::DeleteLeftoverDownloads(const std::string& folder) {
  for (const std::string& fileName : os::FileNamesIn(folder)) {
    if (IsLeftoverDownload(fileName)) os::DeleteFile(folder + fileName);
  }
}
