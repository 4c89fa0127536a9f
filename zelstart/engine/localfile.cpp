// The local files' names, times and sizes, as the distribution table holds them, and their MD5s.
#include "zelstart/engine/localfile.h"

#include <optional>

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/filedigest.h"

namespace {

const char kMD5Tag[] = "zelstart.md5";

}  // namespace

// A name with a delimiter from either the Windows or the POSIX set is refused, whichever system
// runs.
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
  std::optional<text::DateTimeParts> parts = packed ? text::UnpackDosDateTime(*packed) : std::nullopt;
  // A time that cannot be read, or a DOS value that does not unpack, raises instead of returning a
  // time.
  if (!parts) throw os::FileError("ファイルの日時が読めません\r"_sj + path);
  return text::EncodeDateTime(*parts);
}

bool SetFileDateTime(const std::string& path, text::DateTime value) {
  text::DateTimeParts parts = text::DecodeDateTime(value);
  // The packed DOS form holds only the years 1980 to 2099, so outside them nothing is set.
  if (parts.year < 1980 || parts.year >= 2100) return false;
  return os::SetFileDosDateTime(path, text::PackDosDateTime(parts));
}

std::int32_t GetFileSizeBytes(const std::string& path) {
  // A size the system cannot give counts as 0. Only the low 32 bits are kept, so from 2 GiB up the
  // result is negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(os::FileSize(path).value_or(0)));
}

void TagFileMD5(const std::string& path, const std::string& md5) { os::TagFileContent(path, kMD5Tag, md5); }

std::string LocalFileMD5(const std::string& path) {
  // When a tag is present, it is returned without reading the file; only without one is the MD5
  // taken from the bytes.
  if (std::optional<std::string> tagged = os::ContentTag(path, kMD5Tag)) return *tagged;
  return DigestsOfFile(path, false).md5;
}
