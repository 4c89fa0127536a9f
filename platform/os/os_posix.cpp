// The operating system on Linux: CP932 paths become UTF-8 for every system call; "in use" means flocked.
#include "platform/os/os.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/command_line.h"
#include "platform/os/path.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "file_errors.h"

namespace os {

namespace {

std::string SystemPath(const std::string& path) { return text::ToUtf8(path); }

std::string Reason(int error) {
  char buffer[256];
  return text::FromUtf8(strerror_r(error, buffer, sizeof buffer));
}

// Another open file description holds a lock on the file behind `fd` (Firebird flocks its open databases).
bool LockedElsewhere(int fd) { return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

// O_NONBLOCK keeps a FIFO from stalling an open that only looks at the file.
int OpenToLook(const std::string& systemPath, int flags) {
  return open(systemPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string SystemFolderOf(const std::string& systemPath) {
  const std::string folder = std::filesystem::path(systemPath).parent_path().string();
  return folder.empty() ? "." : folder;
}

void SyncSystemFolderOf(const std::string& systemPath) {
  int fd = open(SystemFolderOf(systemPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Reads all of `fd` into `out`; false with errno set when a read fails.
bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Closes `fd` on a thread of its own at the lowest priority, or here when no thread can start.
void CloseAside(int fd) {
  try {
    std::thread([fd] {
      LowerCurrentThreadPriority();
      close(fd);
    }).detach();
  } catch (const std::system_error&) {
    close(fd);
  }
}

// Closes `fd` after sending its content to the disk; the system's error when either step failed, else 0.
int SyncAndClose(int fd) {
  int error = fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Writes `bytes` into the new file behind `fd`, gives it the permission bits `mode` when set, and closes it with
// its content on the disk. On failure removes the file, `systemPath`, and raises FileError naming `path`.
void FillNewFile(int fd, const std::string& systemPath, const std::string& path, const std::string& bytes,
                 std::optional<mode_t> mode) {
  const bool filled = WriteAll(fd, bytes.data(), bytes.size()) && (!mode || fchmod(fd, *mode) == 0);
  const int error = filled ? SyncAndClose(fd) : errno;
  if (!filled) close(fd);
  if (error == 0) return;
  unlink(systemPath.c_str());
  throw CannotWrite(path, Reason(error));
}

// The file a link points to, so that replacing it keeps the link; the path itself for a new file.
std::string ResolvedPath(const std::string& systemPath) {
  char resolved[PATH_MAX];
  if (realpath(systemPath.c_str(), resolved)) return resolved;
  return systemPath;
}

// Why a program did not start, from the system's error of the step that failed.
StartResult StartFailure(int error) {
  return error == ENOENT || error == ENOTDIR ? StartResult::FileNotFound : StartResult::AccessDenied;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

const PathRules& HostPaths() { return kPosixPaths; }

std::string ProgramFilePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    auto length = static_cast<std::size_t>(n);
    if (length < buffer.size()) return text::FromUtf8({buffer.data(), length});
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return text::FromUtf8(name);
}

std::string LoginName() {
  // The account the process runs as, as Windows's GetUserName gives it: not the terminal's, which a program
  // started from the desktop has none of.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return text::FromUtf8(found->pw_name);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(SystemPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ignored;
  std::filesystem::create_directories(SystemPath(path), ignored);
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) { return unlink(SystemPath(path).c_str()) == 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(SystemPath(folder), error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file(error)) names.push_back(text::FromUtf8(entry->path().filename().string()));
  }
  return names;
}

bool RenameFile(const std::string& from, const std::string& to) {
  const std::string source = SystemPath(from), target = SystemPath(to);
  int fd = OpenToLook(source, O_RDONLY);
  if (fd >= 0) {
    bool inUse = LockedElsewhere(fd);
    close(fd);  // also drops the lock this test may have taken
    if (inUse) return false;
  }
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: a hard link also refuses an existing target.
    if (link(source.c_str(), target.c_str()) != 0) return false;
    if (unlink(source.c_str()) != 0) {
      unlink(target.c_str());
      return false;
    }
  }
  // The folders of both names, so that neither entry is lost to a power cut.
  SyncSystemFolderOf(target);
  if (SystemFolderOf(source) != SystemFolderOf(target)) SyncSystemFolderOf(source);
  return true;
}

void SyncFolderOf(const std::string& path) { SyncSystemFolderOf(SystemPath(path)); }

bool ReplaceFile(const std::string& from, const std::string& to) {
  // Held open across the rename, the replaced file is freed only when this is closed, aside: freeing the blocks
  // of a 100 MB file takes tens of milliseconds. Non-blocking, so that a FIFO under that name cannot stop the call.
  const int replaced = open(SystemPath(to).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const bool moved = rename(SystemPath(from).c_str(), SystemPath(to).c_str()) == 0;
  if (replaced >= 0) CloseAside(replaced);
  return moved;
}

namespace {

// A tag is a user extended attribute of the file.
std::string TagAttribute(const std::string& name) {
  std::string attribute = "user.";
  attribute += name;
  return attribute;
}

// What ties a tag to the file as it was tagged: its size and its last-write time to the nanosecond, which
// any write changes.
std::optional<std::string> ContentStamp(const std::string& systemPath) {
  struct stat st {};
  if (stat(systemPath.c_str(), &st) != 0) return std::nullopt;
  std::string stamp = std::to_string(st.st_size);
  stamp += ' ';
  stamp += std::to_string(st.st_mtim.tv_sec);
  stamp += '.';
  stamp += std::to_string(st.st_mtim.tv_nsec);
  stamp += '\n';
  return stamp;
}

}  // namespace

void TagFileContent(const std::string& path, const std::string& name, const std::string& text) {
  const std::string file = SystemPath(path);
  std::optional<std::string> value = ContentStamp(file);
  if (!value) return;
  *value += text;
  setxattr(file.c_str(), TagAttribute(name).c_str(), value->data(), value->size(), 0);
}

std::optional<std::string> ContentTag(const std::string& path, const std::string& name) {
  const std::string file = SystemPath(path);
  char value[512];
  const ssize_t length = getxattr(file.c_str(), TagAttribute(name).c_str(), value, sizeof value);
  if (length < 0) return std::nullopt;
  const std::string_view tag(value, static_cast<std::size_t>(length));
  const std::optional<std::string> stamp = ContentStamp(file);
  if (!stamp || !tag.starts_with(*stamp)) return std::nullopt;
  return std::string(tag.substr(stamp->size()));
}

StartResult StartProgram(const std::string& path, const std::string& parameters) {
  const std::string program = SystemPath(path);
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return StartFailure(errno);
  if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) return StartResult::AccessDenied;

  // Everything the children need is prepared here: after fork only async-signal-safe calls are allowed.
  std::vector<std::string> args{program};
  for (const std::string& parameter : SplitParameters(parameters)) args.push_back(SystemPath(parameter));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  sigset_t noSignals;
  sigemptyset(&noSignals);

  // The grandchild writes its errno here when exec fails; a successful exec closes the pipe unwritten.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return StartResult::AccessDenied;
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return StartResult::AccessDenied;
  }
  if (child == 0) {
    // The middle process ends at once, so the program is nobody's child to reap and lives in its own session.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int error = errno;
        (void)!write(pipeFds[1], &error, sizeof error);
      }
      _exit(0);
    }
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // the program holds none of our files
    execv(argv[0], argv.data());
    int error = errno;
    (void)!write(pipeFds[1], &error, sizeof error);
    _exit(127);
  }
  close(pipeFds[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(pipeFds[0]);
  if (n != static_cast<ssize_t>(sizeof error)) return StartResult::Started;
  return StartFailure(error);
}

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly) {
  const std::string systemPath = SystemPath(path);
  const int fd = open(systemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
  if (fd < 0) throw CannotCreate(path, Reason(errno));
  FillNewFile(fd, systemPath, path, bytes, std::nullopt);
}

int CurrentProcessId() { return getpid(); }

bool ProcessExists(int id) { return id > 0 && (kill(id, 0) == 0 || errno == EPERM); }

// Linux gives each thread a nice value of its own.
void LowerCurrentThreadPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

bool AppendToFile(const std::string& path, const std::string& bytes, std::string* reason) {
  int fd = open(SystemPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    if (!WriteAll(fd, bytes.data(), bytes.size())) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0 && reason) *reason = Reason(error);
  return error == 0;
}

std::optional<std::uint32_t> FileDosDateTime(const std::string& path) {
  int fd = OpenToLook(SystemPath(path), O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool usable = !LockedElsewhere(fd) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!usable) return std::nullopt;
  std::tm local{};
  if (!localtime_r(&st.st_mtime, &local)) return std::nullopt;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  return text::PackDosDateTime(
      {year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0});
}

bool SetFileDosDateTime(const std::string& path, std::uint32_t packed) {
  const std::optional<text::DateTimeParts> parts = text::UnpackDosDateTime(packed);
  if (!parts || parts->year > 2099) return false;
  std::tm local{};
  local.tm_year = parts->year - 1900;
  local.tm_mon = parts->month - 1;
  local.tm_mday = parts->day;
  local.tm_hour = parts->hour;
  local.tm_min = parts->minute;
  local.tm_sec = parts->second;
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return false;
  int fd = OpenToLook(SystemPath(path), O_WRONLY);
  if (fd < 0) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  // Asked for sole access, as the time is read: a file another process holds keeps its time.
  bool set = !LockedElsewhere(fd) && futimens(fd, times) == 0;
  close(fd);
  return set;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(SystemPath(folder.empty() ? "." : folder).c_str(), &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (stat(SystemPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool SetProgramFileMode(const std::string& path, const std::optional<std::string>& like) {
  const std::string target = SystemPath(path);
  struct stat model {};
  // The file it replaces keeps its bits exactly; only a new file is given them under the umask.
  if (like && stat(SystemPath(*like).c_str(), &model) == 0) return chmod(target.c_str(), model.st_mode & 07777) == 0;
  int fd = OpenToLook(target, O_RDONLY);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  bool elf = n == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0;
  bool script = n >= 2 && head[0] == '#' && head[1] == '!';
  mode_t mode = elf || script ? 0755 : 0644;
  return chmod(target.c_str(), mode & ~CurrentUmask()) == 0;
}

// Read-only is enough for flock, and lets every user of the folder open a lock file another one created.
FileLock::FileLock(const std::string& path)
    : handle_(open(SystemPath(path).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)), path_(path) {
  if (handle_ < 0) throw CannotOpen(path, Reason(errno));
}

FileLock::~FileLock() { close(handle_); }

bool FileLock::TryLock() {
  if (flock(handle_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  throw CannotLock(path_, Reason(errno));
}

namespace {

// Opens a file for reading; `exclusive`: fails when another process holds a lock on it (sole access).
int OpenForReading(const std::string& path, bool exclusive) {
  int fd = open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CannotOpen(path, Reason(errno));
  struct stat st {};
  std::string failure;
  if (fstat(fd, &st) != 0) {
    failure = Reason(errno);
  } else if (S_ISDIR(st.st_mode)) {
    failure = Reason(EISDIR);
  } else if (exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The lock is held until the file closes, as a file opened for sole access is on Windows.
    failure = errno == EWOULDBLOCK ? InUseReason() : Reason(errno);
  }
  if (!failure.empty()) {
    close(fd);
    throw CannotOpen(path, failure);
  }
  return fd;
}

std::uint64_t SizeOf(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw CannotRead(path, Reason(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

InputFile::InputFile(const std::string& path, bool exclusive) : handle_(OpenForReading(path, exclusive)), path_(path) {}

InputFile::~InputFile() { close(handle_); }

std::uint64_t InputFile::Size() const { return SizeOf(handle_, path_); }

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(handle_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw CannotRead(path_, Reason(errno));
  }
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw CannotOpen(path, Reason(errno));
  std::string bytes;
  const bool complete = ReadAll(fd, bytes);  // a folder opens, and fails here
  const int error = errno;
  close(fd);
  if (!complete) throw CannotRead(path, Reason(error));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string target = ResolvedPath(SystemPath(path));
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  // Written beside the file and renamed over it; mkostemp creates it owner-only.
  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw CannotCreate(path, Reason(errno));
  FillNewFile(fd, temporary, path, bytes, exists ? std::optional<mode_t>(existing.st_mode & 07777) : std::nullopt);
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    throw CannotWrite(path, Reason(error));
  }
  SyncSystemFolderOf(target);
}

OutputFile::OutputFile(const std::string& path) : handle_(-1), path_(path) {
  handle_ = open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle_ < 0) throw CannotCreate(path, Reason(errno));
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) close(handle_);
}

void OutputFile::Write(const char* data, std::size_t size) {
  if (!WriteAll(handle_, data, size)) throw CannotWrite(path_, Reason(errno));
  written_ += size;
  // The disk takes the data while more arrives, so that Close waits for little.
  constexpr std::uint64_t kWritebackChunk = 8 << 20;
  if (written_ - sentToDisk_ >= kWritebackChunk) {
    sync_file_range(handle_, static_cast<off_t>(sentToDisk_), static_cast<off_t>(written_ - sentToDisk_),
                    SYNC_FILE_RANGE_WRITE);
    sentToDisk_ = written_;
  }
}

void OutputFile::Close() {
  if (handle_ < 0) return;
  const int fd = handle_;
  handle_ = -1;
  if (const int error = SyncAndClose(fd); error != 0) throw CannotWrite(path_, Reason(error));
}

MappedFile::MappedFile(const std::string& path) : handle_(OpenForReading(path, true)) {
  try {
    size_ = SizeOf(handle_, path);
    if (size_ > 0) {
      void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED, handle_, 0);
      if (data == MAP_FAILED) throw CannotRead(path, Reason(errno));
      data_ = static_cast<const char*>(data);
      // Read once from start to end.
      madvise(data, size_, MADV_SEQUENTIAL);
    }
  } catch (...) {
    close(handle_);
    throw;
  }
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<char*>(data_), size_);
  close(handle_);
}

MappedOutputFile::MappedOutputFile(const std::string& path, std::uint64_t size) : size_(size), path_(path) {
  handle_ = open(SystemPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle_ < 0) throw CannotCreate(path, Reason(errno));
  if (size_ == 0) return;
  int error = posix_fallocate(handle_, 0, static_cast<off_t>(size_));
  if (error == 0) {
    void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, handle_, 0);
    void* readOnlyData = data == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size_, PROT_READ, MAP_SHARED, handle_, 0);
    if (readOnlyData != MAP_FAILED) {
      data_ = static_cast<char*>(data);
      readOnlyData_ = static_cast<const char*>(readOnlyData);
      return;
    }
    error = errno;
    if (data != MAP_FAILED) munmap(data, size_);
  }
  close(handle_);
  throw CannotWrite(path, Reason(error));
}

MappedOutputFile::~MappedOutputFile() {
  if (data_) munmap(data_, size_);
  if (readOnlyData_) munmap(const_cast<char*>(readOnlyData_), size_);
  if (handle_ >= 0) close(handle_);
}

void MappedOutputFile::Close() {
  if (handle_ < 0) return;
  if (data_) munmap(std::exchange(data_, nullptr), size_);
  if (const int error = SyncAndClose(std::exchange(handle_, -1)); error != 0) throw CannotWrite(path_, Reason(error));
}

TemporaryFile::TemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder && *folder ? folder : "/tmp";
  name += "/zel.XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw CannotCreate(text::FromUtf8(name), Reason(errno));
  close(fd);
  path_ = text::FromUtf8(name);
}

TemporaryFile::~TemporaryFile() { unlink(SystemPath(path_).c_str()); }

}  // namespace os
