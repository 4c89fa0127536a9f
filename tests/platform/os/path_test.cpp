// Path splitting under the Windows and the POSIX rules, double-byte aware.
#include "platform/os/path.h"

#include <gtest/gtest.h>

#include "platform/text/sjis.h"

namespace {

// ソ is 0x83 0x5C: its trail byte has the value of the backslash.
const std::string kSo = "\x83\x5C";

// Each case lists a path with the folder (ending in its separator), name and extension expected
// under the Windows rules. In "C:\\a" + kSo the 0x5C trail byte of ソ is no separator, so the only
// split is after "C:\\" and the name is "a" + kSo. "C:Database.ini" shows that the drive colon
// also ends the folder. "C:\\a.b\\name" has no extension because its only dot lies in the folder,
// and "data.tar.fdb" keeps only the part after the last dot.
TEST(Path, SplitsUnderWindowsRules) {
  struct Case {
    std::string path, folder, name, ext;
  } cases[] = {
      {"C:\\Tools\\ZelStart.exe", "C:\\Tools\\", "ZelStart.exe", ".exe"},
      {"C:\\" + kSo + "\\" + kSo + ".ini", "C:\\" + kSo + "\\", kSo + ".ini", ".ini"},
      {"C:\\a" + kSo, "C:\\", "a" + kSo, ""},
      {"C:Database.ini", "C:", "Database.ini", ".ini"},
      {"Database", "", "Database", ""},
      {"C:\\a.b\\name", "C:\\a.b\\", "name", ""},
      {"C:\\db\\data.tar.fdb", "C:\\db\\", "data.tar.fdb", ".fdb"},
      {"C:\\db\\", "C:\\db\\", "", ""},
      {"", "", "", ""},
  };
  // Each of the three functions is checked on its own, and the path is streamed into the message
  // so that a failure names its case.
  for (const Case& c : cases) {
    EXPECT_EQ(os::ExtractFilePath(c.path, os::kWindowsPaths), c.folder) << c.path;
    EXPECT_EQ(os::ExtractFileName(c.path, os::kWindowsPaths), c.name) << c.path;
    EXPECT_EQ(os::ExtractFileExt(c.path, os::kWindowsPaths), c.ext) << c.path;
  }
}

// Under the POSIX rules only '/' separates, so in "/opt/a\\b.txt" the backslash stays in the name
// and the folder ends at "/opt/".
TEST(Path, SplitsUnderPosixRules) {
  struct Case {
    std::string path, folder, name, ext;
  } cases[] = {
      {"/opt/zel/ZelStart", "/opt/zel/", "ZelStart", ""},
      {"/opt/zel/" + kSo + ".fdb", "/opt/zel/", kSo + ".fdb", ".fdb"},
      {"/opt/a\\b.txt", "/opt/", "a\\b.txt", ".txt"},  // a backslash is no separator here
      {"/ZelStart", "/", "ZelStart", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ExtractFilePath(c.path, os::kPosixPaths), c.folder) << c.path;
    EXPECT_EQ(os::ExtractFileName(c.path, os::kPosixPaths), c.name) << c.path;
    EXPECT_EQ(os::ExtractFileExt(c.path, os::kPosixPaths), c.ext) << c.path;
  }
}

// The folder loses its trailing separator except at a root. "C:\\Tools\\ZelStart.exe" gives
// "C:\\Tools", but "C:\\ZelStart.exe", "\\ZelStart.exe" and "/ZelStart" keep "C:\\", "\\" and "/".
// A UNC path keeps "\\\\server\\share". In "C:\\Tools" + kSo + "ZelStart.exe" the only real
// separator follows the drive, so the folder is the root "C:\\".
TEST(Path, ProgramFolderKeepsRoots) {
  struct Case {
    std::string path, folder;
    // A reference member: each case binds to the global kWindowsPaths or kPosixPaths object, and
    // both outlive the array.
    const os::PathRules& rules;
  } cases[] = {
      {"C:\\ZelStart.exe", "C:\\", os::kWindowsPaths},
      {"C:\\Tools\\ZelStart.exe", "C:\\Tools", os::kWindowsPaths},
      {"C:\\" + kSo + "\\ZelStart.exe", "C:\\" + kSo, os::kWindowsPaths},
      {"C:\\Tools" + kSo + "ZelStart.exe", "C:\\", os::kWindowsPaths},  // the 0x5C of ソ splits nothing
      {"\\\\server\\share\\ZelStart.exe", "\\\\server\\share", os::kWindowsPaths},
      {"\\ZelStart.exe", "\\", os::kWindowsPaths},
      {"ZelStart.exe", "", os::kWindowsPaths},
      {"/ZelStart", "/", os::kPosixPaths},
      {"/opt/zel/ZelStart", "/opt/zel", os::kPosixPaths},
  };
  for (const Case& c : cases) EXPECT_EQ(os::ProgramFolder(c.path, c.rules), c.folder) << c.path;
}

// PathBeside puts a name in the program's folder, and ChangeFileExt swaps or appends the
// extension. "ZelStart" has none and gets ".INI" appended, while the dots in "a.b" and "zel.d" sit
// in the folder and are left untouched.
TEST(Path, PathBesideAndChangeFileExt) {
  struct Case {
    std::string program, beside, ini;
    const os::PathRules& rules;
  } cases[] = {
      {"C:\\ZelStart.exe", "C:\\\\Database.ini", "C:\\ZelStart.INI", os::kWindowsPaths},
      {"C:\\Tools\\ZelStart.exe", "C:\\Tools\\Database.ini", "C:\\Tools\\ZelStart.INI", os::kWindowsPaths},
      {"C:\\a.b\\ZelStart", "C:\\a.b\\Database.ini", "C:\\a.b\\ZelStart.INI", os::kWindowsPaths},
      {"/opt/zel/ZelStart", "/opt/zel/Database.ini", "/opt/zel/ZelStart.INI", os::kPosixPaths},
      {"/opt/zel.d/ZelStart.bin", "/opt/zel.d/Database.ini", "/opt/zel.d/ZelStart.INI", os::kPosixPaths},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::PathBeside(c.program, "Database.ini", c.rules), c.beside) << c.program;
    EXPECT_EQ(os::ChangeFileExt(c.program, ".INI", c.rules), c.ini) << c.program;
  }
  // A relative name that holds its own separator is appended as given, under the program's folder.
  EXPECT_EQ(os::PathBeside("C:\\Tools\\ZelStart.exe", "data\\main.FDB", os::kWindowsPaths), "C:\\Tools\\data\\main.FDB");
}

// The host's own rules: Windows' there, POSIX's elsewhere.
TEST(Path, HostRulesAreTheSystems) {
#ifdef _WIN32
  // HostPaths and the one-argument ProgramFolder follow the rules of the platform being built:
  // here that is the backslash.
  EXPECT_EQ(os::HostPaths().separator, '\\');
  EXPECT_EQ(os::ProgramFolder("C:\\zel\\ZelStart.exe"), "C:\\zel");
#else
  // Elsewhere the host separator is '/', and ProgramFolder with no rules argument splits by it.
  EXPECT_EQ(os::HostPaths().separator, '/');
  EXPECT_EQ(os::ProgramFolder("/opt/zel/ZelStart"), "/opt/zel");
#endif
}

}  // namespace
