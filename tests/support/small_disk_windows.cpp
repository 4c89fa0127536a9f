// No small disk for the Windows tests: a tmpfs is mounted through Linux's own call, which a Windows program under
// Wine cannot make, and Wine does not reserve a file's room when it is created, which a full disk's tests rely on.
#include <stdexcept>

#include "tests/support/small_disk.h"

namespace testing_support {

SmallDisk::SmallDisk(std::uint64_t) {
  unavailable_ = "a small disk of a test's own is a tmpfs mount, which only the Linux tests make";
}

SmallDisk::~SmallDisk() = default;

std::uint64_t SmallDisk::FreeBytes() const { throw std::logic_error("no small disk"); }

void SmallDisk::LeaveFree(std::uint64_t) { throw std::logic_error("no small disk"); }

void SmallDisk::RemoveFiller() { throw std::logic_error("no small disk"); }

}  // namespace testing_support
