// A fresh temporary folder for one test, removed with everything in it when the guard goes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The file a UTF-8 path names, for std::filesystem and the file streams: on Windows a narrow path would be read
// in another code page.
inline std::filesystem::path Utf8Path(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's path (UTF-8 bytes, as the system names it; backslashes on Windows), without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path(), the system's separator, then `name` (a '/' inside it serves on Windows too).
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace testing_support
