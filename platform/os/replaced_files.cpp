// Files renamed aside by ReplaceFile: named alike on every system, deleted at a later start.
#include "replaced_files.h"

#include <string_view>

#include "platform/os/os.h"
#include "platform/os/path.h"

namespace os {

namespace {

constexpr std::string_view kReplacedSuffix = ".zelold";

// "<name>.<digits or digits-digits>.zelold": a name ReplacedFileName gives, and no file of anybody else's.
bool IsReplacedFileName(const std::string& name) {
  if (!name.ends_with(kReplacedSuffix)) return false;
  const std::string_view stem(name.data(), name.size() - kReplacedSuffix.size());
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view id = stem.substr(dot + 1);
  return !id.empty() && id.front() != '-' && id.find_first_not_of("0123456789-") == std::string_view::npos;
}

}  // namespace

std::string ReplacedFileName(const std::string& path, int attempt) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string in Release builds.
  std::string name = path;
  name.append(".").append(std::to_string(CurrentProcessId()));
  if (attempt > 0) name.append("-").append(std::to_string(attempt));
  return name.append(kReplacedSuffix);
}

void DeleteReplacedFiles(const std::string& folder) {
  // A folder given without its last separator gets one; a trail byte 0x5C is no separator.
  const std::string prefix =
      folder.empty() || ExtractFileName(folder).empty() ? folder : folder + HostPaths().separator;
  for (const std::string& name : FileNamesIn(folder)) {
    // One still in use (a program that runs yet) refuses, and stays for the next start.
    if (IsReplacedFileName(name)) DeleteFile(prefix + name);
  }
}

}  // namespace os
