// The messages of the FileErrors: what failed, on which file, and why.
#include "file_errors.h"

#include "platform/text/format.h"
#include "platform/text/sjis.h"

namespace os {

namespace {

// `pattern` says what failed, with "%s" for the path and then the reason.
FileError Failure(const std::string& pattern, const std::string& path, const std::string& reason) {
  return FileError(text::Format(pattern, path, reason), reason);
}

}  // namespace

FileError CannotOpen(const std::string& path, const std::string& reason) {
  return Failure("ファイル \"%s\" を開けません。%s"_sj, path, reason);
}
FileError CannotRead(const std::string& path, const std::string& reason) {
  return Failure("ファイル \"%s\" を読めません。%s"_sj, path, reason);
}
FileError CannotCreate(const std::string& path, const std::string& reason) {
  return Failure("ファイル \"%s\" を作成できません。%s"_sj, path, reason);
}
FileError CannotLock(const std::string& path, const std::string& reason) {
  return Failure("ファイル \"%s\" をロックできません。%s"_sj, path, reason);
}
FileError CannotWrite(const std::string& path, const std::string& reason) {
  return Failure("ファイル \"%s\" に書き込めません。%s"_sj, path, reason);
}

std::string InUseReason() { return "別のプロセスが使用中です。"_sj; }

}  // namespace os
