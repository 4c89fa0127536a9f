// The operating system on Windows: CP932 paths become UTF-16 for every system call (the "...W" functions); "in
// use" means that another process holds the file open without sharing it as asked.
#include "platform/os/os.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
// windows.h renames these to their ...A forms: the names here are os's own.
#undef DeleteFile
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os/path.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "platform/text/wide.h"
#include "file_errors.h"
#include "replaced_files.h"

namespace os {

namespace {

// --- CP932 and UTF-16: the one place where texts cross to the system and back ---

constexpr UINT kCodePage = 932;

// The UTF-16 text of a CP932 one; nullopt for a byte sequence CP932 does not define, or a NUL inside.
std::optional<std::wstring> Wide(std::string_view cp932) {
  if (cp932.find('\0') != std::string_view::npos) return std::nullopt;
  return text::ToWideExactly(cp932);
}

// The CP932 text of a UTF-16 one: nullopt when a character has no CP932 code (never a '?' or a look-alike, which
// would name another file).
std::optional<std::string> Narrow(std::wstring_view wide) { return text::FromWideExactly(wide); }

// A path the system cannot be given names no file there: the error every call reports for it.
constexpr DWORD kUnconvertible = ERROR_NO_UNICODE_TRANSLATION;

std::optional<std::wstring> SystemPath(const std::string& path) { return Wide(path); }

// The system's reason for an error, in CP932, without the line end the system puts after it.
std::string Reason(DWORD error) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
    --length;
  }
  if (length == 0) return "Windows error " + std::to_string(error);
  return text::FromWide({buffer, length});
}

// --- Handles ---

HANDLE AsHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t AsNative(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW on a CP932 path; INVALID_HANDLE_VALUE with the last error set when it fails.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags = FILE_ATTRIBUTE_NORMAL, SECURITY_ATTRIBUTES* security = nullptr) {
  const std::optional<std::wstring> systemPath = SystemPath(path);
  if (!systemPath) {
    SetLastError(kUnconvertible);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(systemPath->c_str(), access, share, security, disposition, flags, nullptr);
}

// Closes a handle when it goes.
struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle Owned(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Another process holds the file in use: a sole open, which any other open handle refuses, fails for sharing.
bool InUseElsewhere(const std::string& path) {
  OwnedHandle probe = Owned(Open(path, GENERIC_READ, 0, OPEN_EXISTING));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool WriteAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Reads all of `handle` into `out`; false with the last error set when a read fails.
bool ReadAll(HANDLE handle, std::string& out) {
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    out.append(buffer, read);
  }
}

std::optional<WIN32_FILE_ATTRIBUTE_DATA> AttributesOf(const std::string& path) {
  const std::optional<std::wstring> systemPath = SystemPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!systemPath || !GetFileAttributesExW(systemPath->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data;
}

std::uint64_t Combined(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// Closes `handle` after sending its content to the disk; the system's error when either step failed, else 0.
DWORD FlushAndClose(HANDLE handle) {
  DWORD error = FlushFileBuffers(handle) ? 0 : GetLastError();
  if (!CloseHandle(handle) && error == 0) error = GetLastError();
  return error;
}

// A security descriptor for a file only its owner may use: a protected list, so nothing of the folder's is
// inherited, that grants the owner everything. Null when the system cannot make it; the file then takes its
// folder's rules (a user's own folders grant that user alone already).
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
std::unique_ptr<void, LocalFreer> OwnerOnlyDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return nullptr;
  }
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Writes `bytes` into the new file behind `handle` and closes it with its content on the disk. On failure removes
// the file, `systemPath`, and raises FileError naming `path`.
void FillNewFile(HANDLE handle, const std::wstring& systemPath, const std::string& path, const std::string& bytes) {
  const bool filled = WriteAll(handle, bytes.data(), bytes.size());
  const DWORD error = filled ? FlushAndClose(handle) : GetLastError();
  if (!filled) CloseHandle(handle);
  if (error == 0) return;
  DeleteFileW(systemPath.c_str());
  throw CannotWrite(path, Reason(error));
}

// A name for a new file beside `path`, of this process and distinct from every other it asks for.
std::string SiblingName(const std::string& path, const char* suffix) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + suffix;
}

}  // namespace

const PathRules& HostPaths() { return kWindowsPaths; }

// A program file whose path CP932 cannot write gives an empty path, not a look-alike that names nothing.
std::string ProgramFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Narrow({buffer.data(), length}).value_or(std::string());
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameW(name, &length)) return {};
  return text::FromWide({name, length});
}

std::string LoginName() {
  wchar_t name[257];  // UNLEN + 1
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &length) || length == 0) return {};
  return text::FromWide({name, length - 1});  // the length counted the NUL
}

bool FileExists(const std::string& path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  return data && !(data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  return data && (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  const std::optional<std::wstring> systemPath = SystemPath(path);
  if (path.empty() || !systemPath) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(*systemPath), ignored);
  return DirectoryExists(path);
}

// A read-only file is deleted as well, as unlink deletes one on Linux.
bool DeleteFile(const std::string& path) {
  const std::optional<std::wstring> systemPath = SystemPath(path);
  if (!systemPath) return false;
  if (DeleteFileW(systemPath->c_str())) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(systemPath->c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return SetFileAttributesW(systemPath->c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) &&
           DeleteFileW(systemPath->c_str());
  }
  return false;
}

// A name CP932 cannot write is left out: no path the program builds could name that file.
std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  const std::string pattern = (ExtractFileName(folder).empty() ? folder : folder + '\\') + "*";
  const std::optional<std::wstring> systemPattern = SystemPath(pattern);
  if (!systemPattern) return names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(systemPattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (std::optional<std::string> name = Narrow(found.cFileName)) names.push_back(std::move(*name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool RenameFile(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> source = SystemPath(from), target = SystemPath(to);
  if (!source || !target || InUseElsewhere(from)) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` refuses; WRITE_THROUGH returns once the move is on the disk.
  return MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH);
}

// NTFS journals its folders' entries, and every rename and replacement here is made with MOVEFILE_WRITE_THROUGH,
// which returns once the move is on the disk: nothing is left to send.
void SyncFolderOf(const std::string&) {}

// Freeing the replaced file's clusters on NTFS is one change of its bitmap: nothing is worth a thread of its own.
bool ReplaceFile(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> source = SystemPath(from), target = SystemPath(to);
  if (!source || !target) return false;
  constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(source->c_str(), target->c_str(), kMove)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  // A running program or a loaded library cannot be replaced or deleted, but it can be renamed within its folder.
  if (!FileExists(from) || !FileExists(to)) return false;
  std::optional<std::wstring> aside;
  for (int attempt = 0; attempt < 100 && !aside; ++attempt) {
    std::optional<std::wstring> name = SystemPath(ReplacedFileName(to, attempt));
    if (!name) return false;
    if (MoveFileExW(target->c_str(), name->c_str(), MOVEFILE_WRITE_THROUGH)) {
      aside = std::move(name);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
  }
  if (!aside) return false;
  if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH)) {
    MoveFileExW(aside->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH);  // `to` is never left missing
    return false;
  }
  // Refused while the old program still runs: DeleteReplacedFiles takes it at a later start.
  DeleteFileW(aside->c_str());
  return true;
}

namespace {

// A tag is an NTFS stream of the file, "<path>:<name>". Only a file system that reports named streams is asked:
// elsewhere that name would be a file of its own beside the file. Wine 8 reports none (and makes such a file),
// so under Wine nothing is tagged and the callers read the file.
bool KeepsStreams(const std::wstring& systemPath) {
  std::vector<wchar_t> root(systemPath.size() + 2);
  DWORD flags = 0;
  return GetVolumePathNameW(systemPath.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
         GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS);
}

// What ties a tag to the file as it was tagged: its size and its last-write time to 100 ns, which any write
// changes. `lastWrite` receives the time.
std::optional<std::string> ContentStamp(const std::string& path, FILETIME* lastWrite = nullptr) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  if (!data || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  if (lastWrite) *lastWrite = data->ftLastWriteTime;
  std::string stamp = std::to_string(Combined(data->nFileSizeHigh, data->nFileSizeLow));
  stamp += ' ';
  stamp += std::to_string(Combined(data->ftLastWriteTime.dwHighDateTime, data->ftLastWriteTime.dwLowDateTime));
  stamp += '\n';
  return stamp;
}

// The stream's path, when the file's file system keeps streams.
std::optional<std::wstring> TagStream(const std::string& path, const std::string& name) {
  const std::optional<std::wstring> file = SystemPath(path);
  const std::optional<std::wstring> stream = Wide(name);
  if (!file || !stream || stream->empty() || stream->find_first_of(L":\\/") != std::wstring::npos ||
      !KeepsStreams(*file)) {
    return std::nullopt;
  }
  return *file + L":" + *stream;
}

}  // namespace

void TagFileContent(const std::string& path, const std::string& name, const std::string& text) {
  const std::optional<std::wstring> stream = TagStream(path, name);
  FILETIME lastWrite{};
  std::optional<std::string> value = ContentStamp(path, &lastWrite);
  if (!stream || !value) return;
  *value += text;
  OwnedHandle handle = Owned(CreateFileW(stream->c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return;
  // Writing a stream gives the file a new last-write time: the file's own is put back, which the stamp holds.
  if (!WriteAll(handle.get(), value->data(), value->size()) ||
      !SetFileTime(handle.get(), nullptr, nullptr, &lastWrite)) {
    handle.reset();
    DeleteFileW(stream->c_str());
  }
}

std::optional<std::string> ContentTag(const std::string& path, const std::string& name) {
  const std::optional<std::wstring> stream = TagStream(path, name);
  if (!stream) return std::nullopt;
  OwnedHandle handle = Owned(CreateFileW(stream->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  char value[512];
  DWORD length = 0;
  if (!handle || !ReadFile(handle.get(), value, sizeof value, &length, nullptr)) return std::nullopt;
  const std::string_view tag(value, length);
  const std::optional<std::string> stamp = ContentStamp(path);
  if (!stamp || !tag.starts_with(*stamp)) return std::nullopt;
  return std::string(tag.substr(stamp->size()));
}

// Through the shell, as a Windows program starts another: the program splits `parameters` itself.
StartResult StartProgram(const std::string& path, const std::string& parameters) {
  const std::optional<std::wstring> program = SystemPath(path);
  const std::optional<std::wstring> arguments = Wide(parameters);
  if (!program || program->empty()) return StartResult::FileNotFound;
  if (!arguments || DirectoryExists(path)) return StartResult::AccessDenied;  // the shell would open a window on it
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = program->c_str();
  info.lpParameters = arguments->c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? StartResult::FileNotFound
                                                                          : StartResult::AccessDenied;
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  return StartResult::Started;
}

void Sleep(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds)); }

void CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly) {
  const std::optional<std::wstring> systemPath = SystemPath(path);
  if (!systemPath) throw CannotCreate(path, Reason(kUnconvertible));
  const auto descriptor = ownerOnly ? OwnerOnlyDescriptor() : nullptr;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  const HANDLE handle =
      CreateFileW(systemPath->c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw CannotCreate(path, Reason(GetLastError()));
  FillNewFile(handle, *systemPath, path, bytes);
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// A process this one may not look into runs all the same.
bool ProcessExists(int id) {
  if (id <= 0) return false;
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD exitCode = 0;
  return GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE;
}

// THREAD_PRIORITY_LOWEST, two steps under normal: every normal thread goes first, and the thread still runs
// beside a busy program of another user. THREAD_PRIORITY_IDLE would run it only on an idle processor, so that
// a busy machine could hold work that must trail behind for seconds, until Windows' starvation boost.
void LowerCurrentThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

bool AppendToFile(const std::string& path, const std::string& bytes, std::string* reason) {
  const HANDLE handle =
      Open(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  DWORD error = 0;
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    if (!WriteAll(handle, bytes.data(), bytes.size())) error = GetLastError();
    if (!CloseHandle(handle) && error == 0) error = GetLastError();
  }
  if (error != 0 && reason) *reason = Reason(error);
  return error == 0;
}

namespace {

// Sole access to a file's time: no other process holds it open for writing, nor refuses readers.
OwnedHandle OpenForTime(const std::string& path, DWORD access) {
  return Owned(Open(path, access, FILE_SHARE_READ, OPEN_EXISTING));
}

}  // namespace

std::optional<std::uint32_t> FileDosDateTime(const std::string& path) {
  const OwnedHandle handle = OpenForTime(path, GENERIC_READ);
  FILETIME written{}, local{};
  WORD date = 0, time = 0;
  if (!handle || !GetFileTime(handle.get(), nullptr, nullptr, &written) ||
      !FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(date) << 16 | time;
}

bool SetFileDosDateTime(const std::string& path, std::uint32_t packed) {
  const std::optional<text::DateTimeParts> parts = text::UnpackDosDateTime(packed);
  if (!parts || parts->year > 2099) return false;
  FILETIME local{}, written{};
  if (!DosDateTimeToFileTime(static_cast<WORD>(packed >> 16), static_cast<WORD>(packed & 0xFFFF), &local) ||
      !LocalFileTimeToFileTime(&local, &written)) {
    return false;
  }
  const OwnedHandle handle = OpenForTime(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES);
  return handle && SetFileTime(handle.get(), nullptr, nullptr, &written);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(path);
  if (!data || (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return Combined(data->nFileSizeHigh, data->nFileSizeLow);
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  const std::optional<std::wstring> systemPath = SystemPath(folder);
  ULARGE_INTEGER available{};
  if (!systemPath || !DirectoryExists(folder.empty() ? "." : folder) ||
      !GetDiskFreeSpaceExW(systemPath->empty() ? nullptr : systemPath->c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

// Windows runs a program by its name and keeps no permission bits for it.
bool SetProgramFileMode(const std::string& path, const std::optional<std::string>&) { return FileExists(path); }

// Every process of every user of the folder opens the lock file; only the lock is one holder's.
FileLock::FileLock(const std::string& path)
    : handle_(AsNative(Open(path, GENERIC_READ, kShareAll, OPEN_ALWAYS))), path_(path) {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) throw CannotOpen(path, Reason(GetLastError()));
}

FileLock::~FileLock() {
  // Given up at once: a lock left to the closing of the handle may outlive it for a while.
  OVERLAPPED whole{};
  if (held_) UnlockFileEx(AsHandle(handle_), 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(AsHandle(handle_));
}

bool FileLock::TryLock() {
  if (held_) return true;  // a second lock of the same range fails even for the handle that holds it
  OVERLAPPED whole{};
  if (LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole)) {
    held_ = true;
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  throw CannotLock(path_, Reason(error));
}

namespace {

// Opens a file for reading; `exclusive`: fails when another process holds it open for writing, and keeps others
// from writing it while open (sole access).
HANDLE OpenForReading(const std::string& path, bool exclusive) {
  const HANDLE handle = Open(path, GENERIC_READ, exclusive ? FILE_SHARE_READ : kShareAll, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const std::string reason = error == ERROR_SHARING_VIOLATION ? InUseReason() : Reason(error);
    throw CannotOpen(path, reason);
  }
  return handle;
}

std::uint64_t SizeOf(HANDLE handle, const std::string& path) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) throw CannotRead(path, Reason(GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace

InputFile::InputFile(const std::string& path, bool exclusive)
    : handle_(AsNative(OpenForReading(path, exclusive))), path_(path) {}

InputFile::~InputFile() { CloseHandle(AsHandle(handle_)); }

std::uint64_t InputFile::Size() const { return SizeOf(AsHandle(handle_), path_); }

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  DWORD read = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &read, nullptr)) throw CannotRead(path_, Reason(GetLastError()));
  return read;
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  const HANDLE handle = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw CannotOpen(path, Reason(error));  // a folder does not open as a file
  }
  std::string bytes;
  const bool complete = ReadAll(handle, bytes);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!complete) throw CannotRead(path, Reason(error));
  return bytes;
}

// The new content goes to a file beside the target, then over it in one move.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::optional<std::wstring> target = SystemPath(path);
  if (!target) throw CannotCreate(path, Reason(kUnconvertible));
  const std::string temporaryName = SiblingName(path, ".zeltmp");
  const std::optional<std::wstring> temporary = SystemPath(temporaryName);
  const HANDLE handle = Open(temporaryName, GENERIC_WRITE, 0, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) throw CannotCreate(path, Reason(GetLastError()));
  FillNewFile(handle, *temporary, path, bytes);
  if (!MoveFileExW(temporary->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary->c_str());
    throw CannotWrite(path, Reason(error));
  }
}

OutputFile::OutputFile(const std::string& path)
    : handle_(AsNative(Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS))), path_(path) {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) throw CannotCreate(path, Reason(GetLastError()));
}

OutputFile::~OutputFile() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle_));
}

void OutputFile::Write(const char* data, std::size_t size) {
  if (!WriteAll(AsHandle(handle_), data, size)) throw CannotWrite(path_, Reason(GetLastError()));
  written_ += size;
}

void OutputFile::Close() {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return;
  const HANDLE handle = AsHandle(std::exchange(handle_, AsNative(INVALID_HANDLE_VALUE)));
  if (const DWORD error = FlushAndClose(handle); error != 0) throw CannotWrite(path_, Reason(error));
}

MappedFile::MappedFile(const std::string& path) : handle_(AsNative(OpenForReading(path, true))) {
  const HANDLE file = AsHandle(handle_);
  try {
    size_ = SizeOf(file, path);
    if (size_ > 0) {
      // The view keeps the mapping: its own handle is not needed past this.
      const OwnedHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
      const void* data = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
      if (!data) throw CannotRead(path, Reason(GetLastError()));
      data_ = static_cast<const char*>(data);
    }
  } catch (...) {
    CloseHandle(file);
    throw;
  }
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
  CloseHandle(AsHandle(handle_));
}

MappedOutputFile::MappedOutputFile(const std::string& path, std::uint64_t size)
    : handle_(AsNative(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS))),
      size_(size),
      path_(path) {
  const HANDLE file = AsHandle(handle_);
  if (file == INVALID_HANDLE_VALUE) throw CannotCreate(path, Reason(GetLastError()));
  if (size_ == 0) return;
  // The clusters are allocated with the size, so that a full disk fails here. Wine 8 does not implement the
  // allocation (ERROR_CALL_NOT_IMPLEMENTED): there the size alone is set, as a sparse file on the Linux side.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size_);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size_);
  DWORD error = 0;
  if ((SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) ||
       GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) &&
      SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
    const OwnedHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr));
    void* data = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    const void* readOnlyData = data ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (readOnlyData) {
      data_ = static_cast<char*>(data);
      readOnlyData_ = static_cast<const char*>(readOnlyData);
      return;
    }
    error = GetLastError();
    if (data) UnmapViewOfFile(data);
  } else {
    error = GetLastError();
  }
  CloseHandle(file);
  throw CannotWrite(path, Reason(error));
}

MappedOutputFile::~MappedOutputFile() {
  if (data_) UnmapViewOfFile(data_);
  if (readOnlyData_) UnmapViewOfFile(readOnlyData_);
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle_));
}

void MappedOutputFile::Close() {
  if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return;
  DWORD error = 0;
  if (data_) {
    if (!FlushViewOfFile(data_, 0)) error = GetLastError();
    UnmapViewOfFile(std::exchange(data_, nullptr));
  }
  const DWORD closed = FlushAndClose(AsHandle(std::exchange(handle_, AsNative(INVALID_HANDLE_VALUE))));
  if (error == 0) error = closed;
  if (error != 0) throw CannotWrite(path_, Reason(error));
}

// GetTempPath's folder is the user's own (%LOCALAPPDATA%\Temp, which its access rules keep to that user).
TemporaryFile::TemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(folder)), folder);
  if (length == 0 || length > MAX_PATH) throw CannotCreate("%TEMP%", Reason(GetLastError()));
  wchar_t name[MAX_PATH];
  if (!GetTempFileNameW(folder, L"zel", 0, name)) {
    const DWORD error = GetLastError();
    throw CannotCreate(text::FromWide({folder, length}), Reason(error));
  }
  std::optional<std::string> path = Narrow(name);
  if (!path) {
    DeleteFileW(name);
    throw CannotCreate(text::FromWide(name), Reason(kUnconvertible));
  }
  path_ = std::move(*path);
}

TemporaryFile::~TemporaryFile() {
  if (const std::optional<std::wstring> systemPath = SystemPath(path_)) DeleteFileW(systemPath->c_str());
}

}  // namespace os
