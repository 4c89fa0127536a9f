// The freshness check and download of the distribution table, its log, and the local files' times and sizes.
#include "zelstart/dfile.h"

#include <optional>

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "zelstart/common.h"
#include "zelstart/md5.h"

std::unique_ptr<TfDFile> fDFile;

namespace {

// The download is written under this name beside its target and renamed over it once verified.
const char kTemporarySuffix[] = ".zeldown";

void ShowUnsafeNameMessage(const std::string& tableName, const std::string& name) {
  ErrorBox("ダウンロードできないファイル名です\rテーブル名="_sj + tableName + "\rファイル名="_sj + name);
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

// A packed FAT date-time: the date in the high half, the time in the low half, seconds halved.
std::optional<text::DateTimeParts> UnpackDosDateTime(std::uint32_t packed) {
  text::DateTimeParts parts;
  parts.year = 1980 + static_cast<int>(packed >> 25);
  parts.month = static_cast<int>(packed >> 21 & 15);
  parts.day = static_cast<int>(packed >> 16 & 31);
  parts.hour = static_cast<int>(packed >> 11 & 31);
  parts.minute = static_cast<int>(packed >> 5 & 63);
  parts.second = static_cast<int>(packed & 31) * 2;
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = parts.year % 4 == 0 && (parts.year % 100 != 0 || parts.year % 400 == 0);
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > kDaysInMonth[parts.month - 1] ||
      (parts.month == 2 && parts.day == 29 && !leap) || parts.hour > 23 || parts.minute > 59 || parts.second > 59) {
    return std::nullopt;
  }
  return parts;
}

std::uint32_t PackDosDateTime(const text::DateTimeParts& parts) {
  return static_cast<std::uint32_t>(parts.year - 1980) << 25 | static_cast<std::uint32_t>(parts.month) << 21 |
         static_cast<std::uint32_t>(parts.day) << 16 | static_cast<std::uint32_t>(parts.hour) << 11 |
         static_cast<std::uint32_t>(parts.minute) << 5 | static_cast<std::uint32_t>(parts.second / 2);
}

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
  std::string folder = PathBesideProgram(SubFolder);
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
  if (!OpenQuery(qryDFileChk,
                 text::Format("SELECT !No!,!ファイル名!,!ファイル日時!,!ファイルサイズ! FROM %s "_sj, TableName))) {
    return;
  }
  std::string folder = LocalFolder();
  LastFilePath.clear();
  for (; !qryDFileChk.Eof(); qryDFileChk.Next()) {
    std::string name = qryDFileChk.FieldByName("ファイル名"_sj).AsString();
    text::DateTime storedDateTime = qryDFileChk.FieldByName("ファイル日時"_sj).AsDateTime();
    std::int32_t storedSize = qryDFileChk.FieldByName("ファイルサイズ"_sj).AsInteger();
    if (!IsBareFileName(name)) {
      ShowUnsafeNameMessage(TableName, name);
      LastFilePath.clear();
      break;
    }
    std::string path = folder + name;
    bool needed = !os::FileExists(path) || DiffersFromRow(path, storedDateTime, storedSize);
    LastFilePath = path;
    if (!needed) {
      // A download a killed run left half written goes here; DownloadFile replaces it for a needed file.
      os::DeleteFile(path + kTemporarySuffix);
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
  // The row is read before the pause, in which the windows may run another query.
  std::string rowName = qryDFileDown.FieldByName("ファイル名"_sj).AsString();
  if (!IsBareFileName(rowName)) {
    ShowUnsafeNameMessage(TableName, rowName);
    return false;
  }
  text::DateTime rowDateTime = qryDFileDown.FieldByName("ファイル日時"_sj).AsDateTime();
  std::string rowMD5 = qryDFileDown.FieldByName("MD5").AsString();
  std::string target = folder + rowName;
  std::string temporary = target + kTemporarySuffix;
  // Whatever a killed run left there goes first, so the download is always a new file of its own.
  os::DeleteFile(temporary);
  TemporaryFileGuard removeUnlessMoved(temporary);

  SaveBlobToFile(qryDFileDown, "ファイル本体"_sj, temporary);
  SetFileDateTime(temporary, rowDateTime);
  os::Sleep(PauseMilliseconds);
  ui::Application::ProcessMessages();
  if (fMD5->MD5OfFile(temporary) != rowMD5) {
    os::DeleteFile(temporary);
    ErrorBox("MD5確認NG"_sj);
    WriteLog("MD5確認NG"_sj);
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

bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  std::string delimiters = std::string(os::kWindowsPaths.delimiters) + os::kPosixPaths.delimiters;
  return text::LastDelimiter(name, delimiters) == text::npos;
}

text::DateTime GetFileDateTime(const std::string& path) {
  std::optional<std::uint32_t> packed = os::FileDosDateTime(path);
  std::optional<text::DateTimeParts> parts = packed ? UnpackDosDateTime(*packed) : std::nullopt;
  if (!parts) throw os::FileError("ファイルの日時が読めません\r"_sj + path);
  return text::EncodeDateTime(*parts);
}

bool SetFileDateTime(const std::string& path, text::DateTime value) {
  text::DateTimeParts parts = text::DecodeDateTime(value);
  if (parts.year < 1980 || parts.year >= 2100) return false;
  return os::SetFileDosDateTime(path, PackDosDateTime(parts));
}

std::int32_t GetFileSizeBytes(const std::string& path) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(os::FileSize(path).value_or(0)));
}
