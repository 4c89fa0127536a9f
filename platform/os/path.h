// Path splitting as a pure function of a rule set, so the Windows rules stay testable on any host; and the
// path of a file beside the running program, where the programs keep and find their files.
#pragma once

#include <string>

namespace os {

struct PathRules {
  char separator;          // written between a folder and a name: '\' or '/'
  const char* delimiters;  // where a path splits: "\\:" on Windows, "/" on POSIX
};

inline constexpr PathRules kWindowsPaths{'\\', "\\:"};
inline constexpr PathRules kPosixPaths{'/', "/"};
const PathRules& HostPaths();

// Everything up to and including the last delimiter (double-byte aware); empty when there is none.
std::string ExtractFilePath(const std::string& path, const PathRules& rules = HostPaths());
// Everything after the last delimiter.
std::string ExtractFileName(const std::string& path, const PathRules& rules = HostPaths());
// From the last '.' after the last delimiter to the end, dot included; empty when there is none.
std::string ExtractFileExt(const std::string& path, const PathRules& rules = HostPaths());
// The folder of a program file as PathBesideProgram needs it: everything before the last delimiter, except
// that a separator directly after ':' or another separator stays (a root keeps the form C:\ or /).
std::string ProgramFolder(const std::string& programPath, const PathRules& rules = HostPaths());
// A file beside the program: its folder, a separator, then `fileName` unchanged (it may hold sub-folders).
// A program in a root gives the separator twice (C:\\Database.ini).
std::string PathBeside(const std::string& programPath, const std::string& fileName,
                       const PathRules& rules = HostPaths());
// PathBeside for the running program's own file (ProgramFilePath).
std::string PathBesideProgram(const std::string& fileName);
// The path with its extension replaced by `ext`, or with `ext` appended when it has none.
std::string ChangeFileExt(const std::string& path, const std::string& ext, const PathRules& rules = HostPaths());

}  // namespace os
