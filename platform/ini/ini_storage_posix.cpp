// INI file bytes on POSIX: a replacement is written beside the file and renamed over it.
#include "ini_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"

namespace ini {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& path, int error) {
  throw WriteError(text::Format("\"%s\" に書き込めません。%s"_sj, path, text::FromUtf8(std::strerror(error))));
}

// Reads all of `fd`; false with errno set when a read fails.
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

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file a link points to, so that replacing it keeps the link; the path itself for a new file.
std::string ResolvedPath(const std::string& systemPath) {
  char resolved[PATH_MAX];
  if (realpath(systemPath.c_str(), resolved)) return resolved;
  return systemPath;
}

// Reads the whole file into `bytes`; 0, or the system's error when it cannot be opened or read.
int ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = open(text::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  bool complete = ReadAll(fd, bytes);
  int error = complete ? 0 : errno;
  close(fd);
  return error;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes) != 0) bytes.clear();
  return bytes;
}

std::optional<std::string> ReadFileBytesUnlessUnreadable(const std::string& path) {
  std::string bytes;
  int error = ReadWholeFile(path, bytes);
  if (error == ENOENT) return std::string();
  if (error != 0) return std::nullopt;
  return bytes;
}

std::string ReadFileBytesForUpdate(const std::string& path) {
  std::string bytes;
  int error = ReadWholeFile(path, bytes);
  if (error == ENOENT) return std::string();
  if (error != 0) RaiseWriteError(path, error);
  return bytes;
}

void ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const std::string target = ResolvedPath(text::ToUtf8(path));
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  std::string temporary = target + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);  // created owner-only
  if (fd < 0) RaiseWriteError(path, errno);
  bool written = WriteAll(fd, bytes) && (!exists || fchmod(fd, existing.st_mode & 07777) == 0) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    RaiseWriteError(path, error);
  }
  os::SyncFolderOf(text::FromUtf8(target));
}

}  // namespace ini
