// Whole files as byte strings (named by UTF-8 paths), random bytes, the tags files keep, and the umask new files
// are made under, for fixtures and checks.
#pragma once

#include <sys/stat.h>

#include <string>

namespace testing_support {

// Creates or truncates the file and writes the bytes.
void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it can't be read.
std::string ReadFile(const std::string& path);
// Bytes that do not compress, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);
// Whether the file system of the folder keeps the tags of os::TagFileContent (user extended attributes on Linux,
// NTFS streams on Windows, which Wine lacks); why not when it does not.
std::string ContentTagsUnavailable(const std::string& folder);

// Sets the umask for one test and puts the old one back.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(umask(mask)) {}
  ~UmaskGuard() { umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

}  // namespace testing_support
