// Path splitting by a rule set; double-byte aware, so a trail byte 0x5C is never a separator.
#include "platform/os/path.h"

#include "platform/os/os.h"
#include "platform/text/sjis.h"

namespace os {

namespace {

// Skips both bytes of every double-byte character, so a trail byte equal to a delimiter never
// counts.
std::size_t LastDelimiterOf(const std::string& path, const PathRules& rules) {
  return text::LastDelimiter(path, rules.delimiters);
}

// True for a delimiter byte that is not the second byte of a double-byte character; ProgramFolder
// uses it to test the byte before the last delimiter.
bool IsDelimiterAt(const std::string& path, std::size_t index, const PathRules& rules) {
  return std::string_view(rules.delimiters).find(path[index]) != std::string_view::npos &&
         !text::IsTrailAt(path, index);
}

}  // namespace

std::string ExtractFilePath(const std::string& path, const PathRules& rules) {
  std::size_t last = LastDelimiterOf(path, rules);
  return last == text::npos ? std::string() : path.substr(0, last + 1);
}

std::string ExtractFileName(const std::string& path, const PathRules& rules) {
  std::size_t last = LastDelimiterOf(path, rules);
  return last == text::npos ? path : path.substr(last + 1);
}

std::string ExtractFileExt(const std::string& path, const PathRules& rules) {
  // With the dot among the delimiters, the last hit is a dot only when no delimiter follows it:
  // "dir\a.txt" gives ".txt", while "a.b\c" stops at '\' and gives nothing.
  std::size_t last = text::LastDelimiter(path, std::string(".") + rules.delimiters);
  return last != text::npos && path[last] == '.' ? path.substr(last) : std::string();
}

std::string ProgramFolder(const std::string& programPath, const PathRules& rules) {
  std::size_t last = LastDelimiterOf(programPath, rules);
  if (last == text::npos) return {};
  // Windows rules: "C:\p.exe" has its last delimiter at 2, after ':', and keeps "C:\";
  // "C:\App\p.exe" has it at 6, after 'p', and gives "C:\App".
  bool root = programPath[last] == rules.separator && (last == 0 || IsDelimiterAt(programPath, last - 1, rules));
  return programPath.substr(0, root ? last + 1 : last);
}

std::string PathBeside(const std::string& programPath, const std::string& fileName, const PathRules& rules) {
  return ProgramFolder(programPath, rules) + rules.separator + fileName;
}

std::string PathBesideProgram(const std::string& fileName) { return PathBeside(ProgramFilePath(), fileName); }

std::string ChangeFileExt(const std::string& path, const std::string& ext, const PathRules& rules) {
  // Only the length of the old extension is cut: "a.txt" with ".ini" gives "a.ini".
  return path.substr(0, path.size() - ExtractFileExt(path, rules).size()) + ext;
}

}  // namespace os
