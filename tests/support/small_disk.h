// A small file system of a test's own, to see what the programs do when a disk fills: a tmpfs of the given
// size mounted on a fresh folder, unmounted with everything in it when the guard goes. Mounting needs the
// right to (root, as the test script runs); without it the test is skipped, saying why.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the disk is mounted; else why not, for GTEST_SKIP.
  const std::string& Unavailable() const { return unavailable_; }
  // The mounted folder, without a trailing "/".
  const std::string& Path() const { return path_; }
  std::uint64_t FreeBytes() const;
  // Takes all but `left` bytes of the free room with a filler file (the page the system rounds to aside).
  void LeaveFree(std::uint64_t left);
  // Gives the filler's room back.
  void RemoveFiller();

 private:
  std::string path_;
  std::string unavailable_;
};

}  // namespace testing_support
