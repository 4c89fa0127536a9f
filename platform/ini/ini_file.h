// Windows private-profile INI files, read and written key by key. Paths and texts are CP932.
// Errors: reading never fails, a file that cannot be read giving the defaults (ReadableAsText tells), and a
// write that fails raises WriteError naming the file.
#pragma once

#include <string>

#include "platform/text/exception.h"

namespace ini {

// Raised when a key cannot be written; keys written before it stay written.
class WriteError : public text::Exception {
 public:
  using text::Exception::Exception;
};

// One INI file. Reads never fail: a missing file, section or key gives the default. Sections and keys
// match case-insensitively; blanks around names and values are trimmed; a value between a matching pair
// of quotes loses them; the first of duplicate sections or keys wins; ';' starts a comment line.
class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }
  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // The default when the value is not an integer (TextToIntOrZero's syntax).
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  // False when the file exists but cannot be read, or holds a NUL byte as no text file does (a binary file,
  // the zeros a crash left, UTF-16 text): what it gives are defaults rather than its settings.
  bool ReadableAsText() const;

  // Creates the file (owner-only) and the section when missing; replaces only that key's line and keeps
  // every other byte of the file. Raises WriteError on failure.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string path_;
};

}  // namespace ini
