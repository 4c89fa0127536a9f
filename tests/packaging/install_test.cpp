// The Debian package that scripts/package builds, unpacked into a fresh root as dpkg installs it: its control
// fields and dependencies, its files and their modes, the libraries of its programs, its desktop entries, and
// ZelStart started by its desktop entry's command in menu mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "zelstart/version.h"

using testing_support::ChildProcess;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

namespace {

std::string TrimmedLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What a command that must succeed printed.
std::string OutputOf(const std::vector<std::string>& command) {
  const ProcessResult result = RunProcess(command);
  if (result.exitCode != 0) throw std::runtime_error(command[0] + " failed: " + result.output + result.errors);
  return result.output;
}

std::string Architecture() { return TrimmedLine(OutputOf({"/usr/bin/dpkg", "--print-architecture"})); }

// The package of the version the version window shows, for this machine's architecture.
const std::string& PackageFile() {
  static const std::string path =
      std::string(PACKAGE_FOLDER) + "/zelstart_" + kZelStartVersion + "_" + Architecture() + ".deb";
  if (!std::filesystem::exists(path)) throw std::runtime_error("no package " + path + ": scripts/package builds it");
  return path;
}

std::string ControlField(const std::string& field) {
  return TrimmedLine(OutputOf({"/usr/bin/dpkg-deb", "--field", PackageFile(), field}));
}

// The package unpacked into a fresh root, which goes with it.
struct UnpackedPackage {
  UnpackedPackage() { OutputOf({"/usr/bin/dpkg", "-x", PackageFile(), root.Path()}); }
  TempDir root;
};

// Unpacked once for the whole test program.
const TempDir& Root() {
  static const UnpackedPackage package;
  return package.root;
}

std::string Installed(const std::string& path) { return Root().Path() + path; }

// The package names of a relation field such as Depends, without versions; alternatives count each.
std::set<std::string> PackageNames(const std::string& field) {
  std::set<std::string> names;
  std::istringstream relations(std::regex_replace(field, std::regex(R"(\([^)]*\)|\s)"), ""));
  for (std::string alternatives; std::getline(relations, alternatives, ',');) {
    std::istringstream choice(alternatives);
    for (std::string name; std::getline(choice, name, '|');) names.insert(name);
  }
  return names;
}

// The keys of a desktop entry file's [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

const char* const kDesktopEntries[] = {"/usr/share/applications/zelstart.desktop",
                                       "/usr/share/applications/zelconf.desktop"};
const char* const kPrograms[] = {"/opt/zelstart/ZelStart", "/opt/zelstart/ZelConf", "/usr/bin/ZelPublish"};

}  // namespace

TEST(PackageControl, NamesThePackageTheVersionOfTheVersionWindowAndTheArchitecture) {
  const struct {
    const char* field;
    std::string value;
  } cases[] = {{"Package", "zelstart"}, {"Version", kZelStartVersion}, {"Architecture", Architecture()}};
  for (const auto& c : cases) EXPECT_EQ(ControlField(c.field), c.value) << c.field;
}

TEST(PackageControl, DependsOnWhatTheProgramsLoadAndTheMaintainerScriptsCall) {
  const std::set<std::string> depends = PackageNames(ControlField("Depends"));
  // libssl3 holds the libcrypto the signed releases use.
  for (const char* needed : {"libqt6widgets6", "qt6-qpa-plugins", "libfbclient2", "libssl3", "fonts-ipafont-gothic",
                             "adduser", "acl"}) {
    EXPECT_TRUE(depends.count(needed)) << needed << " missing from Depends: " << ControlField("Depends");
  }
  EXPECT_EQ(PackageNames(ControlField("Recommends")), std::set<std::string>{"firebird3.0-server-core"});
}

TEST(PackageControl, DeclaresNoDevelopmentPackage) {
  for (const char* field : {"Pre-Depends", "Depends", "Recommends", "Suggests"}) {
    for (const std::string& name : PackageNames(ControlField(field))) {
      EXPECT_FALSE(name.ends_with("-dev")) << field << ": " << name;
    }
  }
}

TEST(InstalledFiles, AreExactlyThoseOfTheTableWithTheirModesInFoldersOfMode755) {
  const std::map<std::string, mode_t> expected = {
      // The workstation folder: the group writes there, and what it writes there belongs to the group.
      {"/opt/zelstart", S_IFDIR | S_ISGID | 0775},
      {"/opt/zelstart/ZelStart", S_IFREG | 0755},
      {"/opt/zelstart/ZelConf", S_IFREG | 0755},
      {"/usr/bin/ZelPublish", S_IFREG | 0755},
      {"/usr/share/applications/zelstart.desktop", S_IFREG | 0644},
      {"/usr/share/applications/zelconf.desktop", S_IFREG | 0644},
      {"/usr/share/icons/hicolor/48x48/apps/zelstart.png", S_IFREG | 0644},
      {"/usr/share/icons/hicolor/scalable/apps/zelstart.svg", S_IFREG | 0644},
  };
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root().Path())) {
    const std::string path = entry.path().string().substr(Root().Path().size());
    struct stat status {};
    ASSERT_EQ(lstat(entry.path().c_str(), &status), 0) << path;
    const auto listed = expected.find(path);
    if (listed != expected.end()) {
      EXPECT_EQ(status.st_mode, listed->second) << path << std::oct << " has mode " << status.st_mode;
      found.insert(path);
    } else {
      EXPECT_EQ(status.st_mode, S_IFDIR | 0755) << path << " is not in the table";
    }
  }
  for (const auto& [path, mode] : expected) EXPECT_TRUE(found.count(path)) << path << " is missing";
}

TEST(InstalledFiles, BelongToRoot) {
  std::istringstream listing(OutputOf({"/usr/bin/dpkg-deb", "--contents", PackageFile()}));
  int entries = 0;
  for (std::string line; std::getline(listing, line); ++entries) {
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
  }
  EXPECT_GT(entries, 0);
}

TEST(InstalledFiles, TheIconIsA48PixelPictureAndAScalableDrawing) {
  const std::string png = ReadFile(Installed("/usr/share/icons/hicolor/48x48/apps/zelstart.png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The header chunk's width and height, big-endian.
  EXPECT_EQ(png.substr(12, 12), std::string("IHDR\0\0\0\x30\0\0\0\x30", 12));
  const std::string svg = ReadFile(Installed("/usr/share/icons/hicolor/scalable/apps/zelstart.svg"));
  EXPECT_NE(svg.find("<svg "), std::string::npos);
}

// The windowed programs find Qt; ZelPublish, a command line, links no part of it.
TEST(InstalledPrograms, FindEveryLibraryTheyLink) {
  for (const char* program : kPrograms) {
    const std::string libraries = OutputOf({"/usr/bin/ldd", Installed(program)});
    if (std::string(program) == "/usr/bin/ZelPublish") {
      EXPECT_EQ(libraries.find("libQt6"), std::string::npos) << program << ":\n" << libraries;
    } else {
      EXPECT_NE(libraries.find("libQt6Core.so.6 => /"), std::string::npos) << program << ":\n" << libraries;
      EXPECT_NE(libraries.find("libQt6Widgets.so.6 => /"), std::string::npos) << program << ":\n" << libraries;
    }
    EXPECT_EQ(libraries.find("not found"), std::string::npos) << program << ":\n" << libraries;
  }
}

TEST(DesktopEntries, PassDesktopFileValidateWithoutAWord) {
  for (const char* entry : kDesktopEntries) {
    const ProcessResult result = RunProcess({"/usr/bin/desktop-file-validate", Installed(entry)});
    EXPECT_EQ(result.exitCode, 0) << entry;
    EXPECT_EQ(result.output + result.errors, "") << entry;
  }
}

TEST(DesktopEntries, StartTheProgramsOfTheWorkstationFolderUnderTheirNamesWithTheIcon) {
  const struct {
    const char* entry;
    std::map<std::string, std::string> keys;
  } cases[] = {
      {"/usr/share/applications/zelstart.desktop",
       // In Japanese, the name the version window shows.
       {{"Name", "ZelStart"}, {"Name[ja]", "ridorevuv"}, {"Exec", "/opt/zelstart/ZelStart"}}},
      {"/usr/share/applications/zelconf.desktop", {{"Name", "ZelConf"}, {"Exec", "/opt/zelstart/ZelConf"}}},
  };
  for (const auto& c : cases) {
    const std::map<std::string, std::string> keys = DesktopEntry(Installed(c.entry));
    for (const auto& [key, value] : c.keys) {
      EXPECT_EQ(keys.count(key) ? keys.at(key) : "(none)", value) << c.entry << " " << key;
    }
    EXPECT_EQ(keys.count("Path") ? keys.at("Path") : "(none)", "/opt/zelstart") << c.entry;
    EXPECT_EQ(keys.count("Icon") ? keys.at("Icon") : "(none)", "zelstart") << c.entry;
  }
}

TEST(InstalledZelStart, StartedByItsDesktopEntryWithAnArgumentShowsItsMenuOffscreen) {
  const std::map<std::string, std::string> entry = DesktopEntry(Installed("/usr/share/applications/zelstart.desktop"));
  // The unpacked root stands for /: the entry's program and folder are taken from there.
  ChildProcess zelStart({"/usr/bin/env", "-C", Installed(entry.at("Path")), "QT_QPA_PLATFORM=offscreen",
                         "QT_PLUGIN_PATH=" WINDOW_PROBE_PLUGINS, "QT_QPA_GENERIC_PLUGINS=zelwindowprobe",
                         Installed(entry.at("Exec")), "this_is_auto_start"});
  // The probe ends it once its window is shown; a ZelStart still running after a minute never showed one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (zelStart.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  zelStart.Kill(SIGKILL);
  const ProcessResult result = zelStart.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // The menu: the main window, 217 wide and not minimized as in an unattended run.
  EXPECT_TRUE(std::regex_match(result.output, std::regex("exposed 217x[0-9]+ normal ZelStart\n")))
      << result.output << result.errors;
}
