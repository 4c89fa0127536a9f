// INI file bytes on disk, read and written whole by the operating system layer, whose failures become this
// layer's: a file that cannot be read gives the defaults, one that cannot be written a WriteError.
#include "ini_storage.h"

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"

namespace ini {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& path, const os::FileError& error) {
  throw WriteError(text::Format("\"%s\" に書き込めません。%s"_sj, path, error.Reason()));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) { return ReadFileBytesUnlessUnreadable(path).value_or(""); }

std::optional<std::string> ReadFileBytesUnlessUnreadable(const std::string& path) {
  try {
    return os::ReadFileIfPresent(path).value_or("");
  } catch (const os::FileError&) {
    return std::nullopt;
  }
}

std::string ReadFileBytesForUpdate(const std::string& path) {
  try {
    return os::ReadFileIfPresent(path).value_or("");
  } catch (const os::FileError& error) {
    RaiseWriteError(path, error);
  }
}

void ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  try {
    os::WriteWholeFile(path, bytes);
  } catch (const os::FileError& error) {
    RaiseWriteError(path, error);
  }
}

}  // namespace ini
