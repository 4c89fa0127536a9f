// The small disk as a tmpfs mount.
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {

const char kFiller[] = "/filler";

}  // namespace

SmallDisk::SmallDisk(std::uint64_t bytes) {
  // mkdtemp replaces the six X's in place, so the string's own buffer is passed and then kept as
  // the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zeldisk-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // On failure the folder stays and unavailable_ holds the reason; the destructor then skips the
  // unmount but still removes the folder.
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    unavailable_ = std::string("a small disk cannot be mounted here: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files inside are still open, so remove_all then clears the bare
  // folder.
  if (unavailable_.empty()) umount2(path_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::uint64_t SmallDisk::FreeBytes() const {
  struct statvfs fs {};
  if (statvfs(path_.c_str(), &fs) != 0) throw std::runtime_error("statvfs failed on " + path_);
  // f_bavail counts the blocks free to an unprivileged user; times the fragment size, that gives
  // bytes.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

void SmallDisk::LeaveFree(std::uint64_t left) {
  // The old filler goes first, so free room is measured without it. For example, 1048576 bytes
  // free with left 4096 gives a filler of 1044480 bytes.
  RemoveFiller();
  const std::uint64_t free = FreeBytes();
  if (free <= left) return;
  const int fd = open((path_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create the filler on " + path_);
  // posix_fallocate returns its error rather than setting errno, hence strerror(error).
  const int error = posix_fallocate(fd, 0, static_cast<off_t>(free - left));
  close(fd);
  if (error != 0) throw std::runtime_error("cannot fill " + path_ + ": " + std::strerror(error));
}

void SmallDisk::RemoveFiller() { std::filesystem::remove(path_ + kFiller); }

}  // namespace testing_support
