// The Debian package that scripts/package builds, unpacked into a fresh root as dpkg installs it: its control
// fields and dependencies, what Debian's package checker says of it, its files and their modes, its programs'
// libraries, hardening and debug symbols, its documentation, its desktop entries, and ZelStart started by its
// desktop entry's command in menu mode.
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

// A package of the version the version window shows, for this machine's architecture.
std::string BuiltPackage(const std::string& name, const std::string& extension) {
  const std::string path =
      std::string(PACKAGE_FOLDER) + "/" + name + "_" + kZelStartVersion + "_" + Architecture() + extension;
  if (!std::filesystem::exists(path)) throw std::runtime_error("no package " + path + ": scripts/package builds it");
  return path;
}

const std::string& PackageFile() {
  static const std::string path = BuiltPackage("zelstart", ".deb");
  return path;
}

// The programs' debug symbols.
const std::string& DebugSymbolsPackageFile() {
  static const std::string path = BuiltPackage("zelstart-dbgsym", ".ddeb");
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
const char kZelPublishManualPage[] = "/usr/share/man/man1/ZelPublish.1.gz";
const char* const kManualPages[] = {kZelPublishManualPage, "/usr/share/man/man8/zelstart.8.gz"};

// The regular files a package holds, by their paths in it ("usr/bin/ZelPublish").
std::set<std::string> RegularFiles(const std::string& package) {
  std::set<std::string> files;
  std::istringstream listing(OutputOf({"/usr/bin/dpkg-deb", "--contents", package}));
  for (std::string line; std::getline(listing, line);) {
    const auto path = line.find(" ./");
    if (line[0] == '-' && path != std::string::npos) files.insert(line.substr(path + 3));
  }
  return files;
}

// What a program's ELF headers, sections, notes or dynamic symbols say, as readelf prints it.
std::string ReadElf(const char* what, const char* program) {
  return OutputOf({"/usr/bin/readelf", "--wide", what, Installed(program)});
}

// A manual page as a terminal shows it, lines unbroken; what it warned of goes to the result's errors.
ProcessResult RenderedManualPage(const char* page) {
  return RunProcess({"/usr/bin/env", "LC_ALL=C.UTF-8", "MANWIDTH=200", "/usr/bin/man", "--warnings", "-E", "UTF-8",
                     "--local-file", Installed(page)});
}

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
  // libgcrypt20 holds the library the signed releases use, libzstd1 the library that applies patches.
  for (const char* needed : {"libqt6widgets6", "qt6-qpa-plugins", "libfbclient2", "libgcrypt20", "libzstd1",
                             "fonts-ipafont-gothic", "adduser", "acl"}) {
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

TEST(PackageControl, NamesAMaintainerByNameAndAddress) {
  EXPECT_TRUE(std::regex_match(ControlField("Maintainer"), std::regex(R"([^<>]*\w[^<>]* <[^@<> ]+@[^@<> ]+\.[a-z]+>)")))
      << ControlField("Maintainer");
}

// Debian's checker, with the package's own overrides: the programs in /opt and the folder's mode are the only
// departures, each on purpose.
TEST(PackageChecker, FindsNoErrorOrWarningAndOnlyTheTwoOverriddenDepartures) {
  const ProcessResult checked = RunProcess({"/usr/bin/lintian", "--fail-on", "error,warning", PackageFile()});
  EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.errors;
  EXPECT_EQ(checked.output.find("E: "), std::string::npos) << checked.output;
  EXPECT_EQ(checked.output.find("W: "), std::string::npos) << checked.output;

  // Shown, overridden errors count towards its exit status, which then says nothing.
  std::istringstream shown(RunProcess({"/usr/bin/lintian", "--show-overrides", PackageFile()}).output);
  std::set<std::string> overridden;
  for (std::string line; std::getline(shown, line);) {
    std::smatch tag;
    if (std::regex_match(line, tag, std::regex(R"(O: zelstart: (\S+) .*)"))) overridden.insert(tag[1]);
  }
  EXPECT_EQ(overridden, (std::set<std::string>{"dir-or-file-in-opt", "non-standard-dir-perm"}));
}

// Each file is listed under its path in the package, so that dpkg can check the installed files.
TEST(PackageChecksums, ListEveryRegularFileOfBothPackagesByItsPathInThePackage) {
  for (const std::string& package : {PackageFile(), DebugSymbolsPackageFile()}) {
    std::set<std::string> listed;
    std::istringstream sums(OutputOf({"/usr/bin/dpkg-deb", "--info", package, "md5sums"}));
    for (std::string line; std::getline(sums, line);) {
      std::smatch entry;
      ASSERT_TRUE(std::regex_match(line, entry, std::regex("[0-9a-f]{32}  (.+)"))) << package << ": " << line;
      listed.insert(entry[1]);
    }
    EXPECT_EQ(listed, RegularFiles(package)) << package;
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
      {"/usr/share/doc/zelstart/copyright", S_IFREG | 0644},
      {"/usr/share/doc/zelstart/changelog.gz", S_IFREG | 0644},
      {"/usr/share/doc/zelstart/administration.md.gz", S_IFREG | 0644},
      {kZelPublishManualPage, S_IFREG | 0644},
      {"/usr/share/man/man8/zelstart.8.gz", S_IFREG | 0644},
      {"/usr/share/lintian/overrides/zelstart", S_IFREG | 0644},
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

TEST(InstalledPrograms, AreHardenedAsDebianBuildsItsOwn) {
  for (const char* program : kPrograms) {
    EXPECT_NE(ReadElf("--file-header", program).find("DYN (Position-Independent Executable file)"), std::string::npos)
        << program << " is not position-independent";
    EXPECT_NE(ReadElf("--program-headers", program).find("GNU_RELRO"), std::string::npos) << program;
    const std::string dynamic = ReadElf("--dynamic", program);
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(FLAGS\)\s+BIND_NOW)"))) << program << ":\n" << dynamic;
    const std::string symbols = ReadElf("--dyn-syms", program);
    // Every program formats text through the fortified snprintf family, and has functions with arrays on the stack.
    EXPECT_TRUE(std::regex_search(symbols, std::regex(R"(\b__\w+_chk\b)"))) << program << " calls nothing fortified";
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << program << " has no stack protector";
  }
}

// A crash report is read with the debug symbols package, which holds each program's symbols under its build-id.
TEST(InstalledPrograms, AreStrippedAndTheirDebugSymbolsAreFoundByBuildId) {
  const std::set<std::string> debugFiles = RegularFiles(DebugSymbolsPackageFile());
  for (const char* program : kPrograms) {
    const std::string sections = ReadElf("--section-headers", program);
    for (const char* debugSection : {" .symtab ", " .debug_info "}) {
      EXPECT_EQ(sections.find(debugSection), std::string::npos) << program << " keeps" << debugSection;
    }
    std::smatch buildId;
    const std::string notes = ReadElf("--notes", program);
    ASSERT_TRUE(std::regex_search(notes, buildId, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)"))) << program;
    const std::string debugFile = "usr/lib/debug/.build-id/" + buildId[1].str() + "/" + buildId[2].str() + ".debug";
    EXPECT_TRUE(debugFiles.count(debugFile)) << program << ": no " << debugFile;
  }
  EXPECT_EQ(TrimmedLine(OutputOf({"/usr/bin/dpkg-deb", "--field", DebugSymbolsPackageFile(), "Depends"})),
            std::string("zelstart (= ") + kZelStartVersion + ")");
}

// Two builds of one commit in different folders give the same package only if no folder gets into a program.
TEST(InstalledPrograms, HoldNoPathOfTheBuild) {
  for (const char* program : kPrograms) {
    EXPECT_EQ(ReadFile(Installed(program)).find(PROJECT_FOLDER), std::string::npos) << program;
  }
}

TEST(Documentation, TheChangelogBeginsWithThePackagesVersion) {
  const std::string changelog = OutputOf({"/usr/bin/gzip", "--decompress", "--stdout",
                                          Installed("/usr/share/doc/zelstart/changelog.gz")});
  std::smatch latest;
  ASSERT_TRUE(std::regex_search(changelog, latest, std::regex(R"(^zelstart \(([^)]+)\) )"))) << changelog;
  EXPECT_EQ(latest[1].str(), kZelStartVersion);
}

TEST(Documentation, TheAdministratorsGuideIsTheProjects) {
  EXPECT_EQ(OutputOf({"/usr/bin/gzip", "--decompress", "--stdout",
                      Installed("/usr/share/doc/zelstart/administration.md.gz")}),
            ReadFile(PROJECT_FOLDER "/docs/administration.md"));
}

TEST(ManualPages, RenderWithoutAWarning) {
  for (const char* page : kManualPages) {
    const ProcessResult rendered = RenderedManualPage(page);
    EXPECT_EQ(rendered.exitCode, 0) << page;
    EXPECT_EQ(rendered.errors, "") << page;
    EXPECT_NE(rendered.output.find("\nNAME\n"), std::string::npos) << page << ":\n" << rendered.output;
  }
}

// The page stays true as options come: it repeats each line of the synopsis --help prints, and gives each option.
TEST(ManualPages, ZelPublishsRepeatsTheSynopsisOfHelpAndDescribesEveryOptionInIt) {
  const std::string page = RenderedManualPage(kZelPublishManualPage).output;
  const std::string help = OutputOf({Installed("/usr/bin/ZelPublish"), "--help"});
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto program = line.find("ZelPublish ");
    if (line.starts_with("usage: ") || (program != std::string::npos && line.find_first_not_of(' ') == program)) {
      EXPECT_NE(page.find("       " + line.substr(program) + "\n"), std::string::npos) << line;
    }
  }
  const std::string options = page.substr(page.find("\nOPTIONS\n"));
  const std::regex optionName("--[a-z-]+");
  for (std::sregex_iterator option(help.begin(), help.end(), optionName), end; option != end; ++option) {
    EXPECT_NE(options.find("\n       " + option->str()), std::string::npos) << option->str() << " is not under OPTIONS";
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
    EXPECT_TRUE(keys.count("Keywords")) << c.entry;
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
