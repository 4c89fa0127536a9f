// The Windows installer that scripts/package builds, deployed as an administrator deploys it, silently: what it
// installs and where, the Start menu's shortcuts, the folder on the system's PATH, the installed ZelStart showing
// its menu, an upgrade to a higher version, a refused downgrade and the removal, with what the workstation wrote
// meanwhile. It installs into C:\ and the system's PATH, so CTest runs it in a Wine prefix of its own, made anew.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>
#include <userenv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_path.h"
#include "tests/support/other_window.h"
#include "tests/support/utf16.h"

using testing_support::FromUnixPath;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::ToUnixPath;
using testing_support::Utf8FromWide;
using testing_support::Utf8Path;
using testing_support::WideFromUtf8;
using testing_support::WriteFile;

namespace {

// zelstart.wxs installs here.
const std::string kFolder = "C:\\ZelStart";
// What the package holds, all in the folder.
const char* const kPackageFiles[] = {"ZelStart.exe", "ZelConf.exe", "ZelPublish.exe", "ZelStart manual.txt",
                                     "ZelPublish manual.txt", "ZelStart administration.txt"};
// What a workstation writes beside ZelStart: its settings, its log, the downloaded application, its database.
const char* const kWorkstationFiles[] = {"ZelStart.INI", "Database.ini", "DownLoadFileLog.txt", "Application.exe",
                                         "abc.FDB"};
const struct {
  const char* name;
  const char* program;
} kShortcuts[] = {{"ZelStart.lnk", "ZelStart.exe"}, {"ZelConf.lnk", "ZelConf.exe"}};

bool Exists(const std::string& path) { return std::filesystem::exists(Utf8Path(path)); }

std::string InFolder(const std::string& name) { return kFolder + "\\" + name; }

// The package scripts/package built, by its Windows path.
const std::string& Package() {
  static const std::string path = [] {
    const std::string package = FromUnixPath(PACKAGE_FILE);
    if (!Exists(package)) {
      throw std::runtime_error("no package " + std::string(PACKAGE_FILE) + ": scripts/package builds it");
    }
    return package;
  }();
  return path;
}

// A package of the next version from the same files, made as scripts/package makes its own, once per run.
const std::string& NextPackage() {
  static const TempDir folder;
  static const std::string path = [] {
    // A copy: the build stamps the files it packs with its time.
    const std::string files = folder.File("files");
    std::filesystem::copy(Utf8Path(FromUnixPath(PACKAGE_FILES_FOLDER)), Utf8Path(files));
    const std::string package = folder.File("next.msi");
    const auto built = RunProcess({CMAKE_PROGRAM, "-DVERSION=" NEXT_VERSION, "-DFILES=" + ToUnixPath(files),
                                   "-DOUTPUT=" + ToUnixPath(package), "-P", MSI_SCRIPT});
    if (built.exitCode != 0) throw std::runtime_error("the next package failed: " + built.output + built.errors);
    return package;
  }();
  return path;
}

// One value of a package's Property table, read through the system's installer.
std::string PackageProperty(const std::string& package, const std::string& name) {
  MSIHANDLE database = 0, view = 0, record = 0;
  std::wstring value(256, L'\0');
  DWORD length = static_cast<DWORD>(value.size());
  const std::wstring query = L"SELECT `Value` FROM `Property` WHERE `Property` = '" + WideFromUtf8(name) + L"'";
  const auto readOnly = reinterpret_cast<LPCWSTR>(MSIDBOPEN_READONLY);
  const bool read = MsiOpenDatabaseW(WideFromUtf8(package).c_str(), readOnly, &database) == ERROR_SUCCESS &&
                    MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
                    MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS &&
                    MsiRecordGetStringW(record, 1, value.data(), &length) == ERROR_SUCCESS;
  for (MSIHANDLE handle : {record, view, database}) {
    if (handle) MsiCloseHandle(handle);
  }
  if (!read) throw std::runtime_error("no property " + name + " in " + package);
  value.resize(length);
  return Utf8FromWide(value);
}

// The product codes the system has installed under the package's upgrade code: every version of ZelStart.
std::vector<std::wstring> InstalledProducts() {
  const std::wstring upgradeCode = WideFromUtf8(PackageProperty(Package(), "UpgradeCode"));
  std::vector<std::wstring> products;
  wchar_t product[39] = {};
  for (DWORD index = 0; MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, product) == ERROR_SUCCESS; ++index) {
    products.emplace_back(product);
  }
  return products;
}

// The versions installed, as their packages name them.
std::vector<std::string> InstalledVersions() {
  std::vector<std::string> versions;
  for (const std::wstring& product : InstalledProducts()) {
    std::wstring version(64, L'\0');
    DWORD length = static_cast<DWORD>(version.size());
    MsiGetProductInfoW(product.c_str(), L"VersionString", version.data(), &length);
    version.resize(length);
    versions.push_back(Utf8FromWide(version));
  }
  return versions;
}

// msiexec with the action (/i, /x) on a package or product code, silent: its exit code.
int Msiexec(const std::string& action, const std::string& package) {
  const auto result = RunProcess({"msiexec.exe", action, package, "/qn"});
  return result.exitCode;
}

// Wine's installer puts a per-machine package's shortcuts into the user's Start menu; Windows' into the one of
// all users.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string StartMenuPrograms() {
  wchar_t folder[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, UnderWine() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
  return Utf8FromWide(folder);
}

struct ShortcutTarget {
  std::string program;
  std::string workingFolder;
};

// Where a shortcut file points, read as the shell reads it.
std::optional<ShortcutTarget> ReadShortcut(const std::string& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  IPersistFile* file = nullptr;
  wchar_t program[MAX_PATH] = {}, workingFolder[MAX_PATH] = {};
  const bool read = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
                    SUCCEEDED(file->Load(WideFromUtf8(path).c_str(), STGM_READ)) &&
                    SUCCEEDED(link->GetPath(program, MAX_PATH, nullptr, 0)) &&
                    SUCCEEDED(link->GetWorkingDirectory(workingFolder, MAX_PATH));
  if (file) file->Release();
  link->Release();
  if (!read) return std::nullopt;
  std::string folder = Utf8FromWide(workingFolder);
  if (folder.ends_with('\\')) folder.pop_back();
  return ShortcutTarget{Utf8FromWide(program), folder};
}

// The system's PATH as a logon gets it now, from the registry: the one of a command prompt opened after the
// installation, not the one this test started with.
std::wstring NewLogonsPath() {
  void* environment = nullptr;
  if (!CreateEnvironmentBlock(&environment, nullptr, FALSE)) throw std::runtime_error("no environment block");
  std::wstring path;
  for (const wchar_t* entry = static_cast<const wchar_t*>(environment); *entry; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"Path=", 5) == 0) path = entry + 5;
  }
  DestroyEnvironmentBlock(environment);
  return path;
}

// How often the folder is an entry of that PATH, with or without a trailing backslash. (Wine's installer leaves
// empty entries before it, which Windows' does not; with them Wine's cmd.exe did not find the folder's programs.)
int FolderEntriesOnNewLogonsPath() {
  std::wistringstream entries(NewLogonsPath());
  int count = 0;
  for (std::wstring entry; std::getline(entries, entry, L';');) {
    if (entry.ends_with(L'\\')) entry.pop_back();
    if (Utf8FromWide(entry) == kFolder) ++count;
  }
  return count;
}

// The program a command prompt opened now starts for the bare name, searching that PATH; empty when none.
std::string FoundOnNewLogonsPath(const std::string& name) {
  wchar_t found[MAX_PATH] = {};
  if (!SearchPathW(NewLogonsPath().c_str(), WideFromUtf8(name).c_str(), nullptr, MAX_PATH, found, nullptr)) return {};
  return Utf8FromWide(found);
}

// Each case starts where nothing of ZelStart is installed and the folder is gone.
class WindowsInstaller : public testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    for (const std::wstring& product : InstalledProducts()) {
      ASSERT_EQ(Msiexec("/x", Utf8FromWide(product)), 0) << "could not remove " << Utf8FromWide(product);
    }
    std::filesystem::remove_all(Utf8Path(kFolder));
  }

  // Writes each file the workstation keeps, with bytes of its own.
  static void WriteWorkstationFiles() {
    for (const char* name : kWorkstationFiles) WriteFile(InFolder(name), std::string("written: ") + name);
  }

  static void ExpectWorkstationFilesKept() {
    for (const char* name : kWorkstationFiles) {
      EXPECT_EQ(ReadFile(InFolder(name)), std::string("written: ") + name) << name;
    }
  }
};

TEST_F(WindowsInstaller, InstallsSilentlyThePackagesFilesIntoTheFolderAtTheRootOfTheSystemDrive) {
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{PackageProperty(Package(), "ProductVersion")});
  for (const char* name : kPackageFiles) {
    EXPECT_EQ(ReadFile(InFolder(name)), ReadFile(FromUnixPath(PACKAGE_FILES_FOLDER) + "\\" + name)) << name;
  }
  std::vector<std::string> installed;
  for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(kFolder))) {
    const std::u8string name = entry.path().filename().u8string();
    installed.emplace_back(name.begin(), name.end());
  }
  EXPECT_EQ(installed.size(), std::size(kPackageFiles));
}

TEST_F(WindowsInstaller, PutsShortcutsToZelStartAndZelConfIntoTheStartMenuThatStartInTheFolder) {
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  for (const auto& shortcut : kShortcuts) {
    const std::optional<ShortcutTarget> target = ReadShortcut(StartMenuPrograms() + "\\" + shortcut.name);
    ASSERT_TRUE(target) << shortcut.name << " in " << StartMenuPrograms();
    EXPECT_EQ(target->program, InFolder(shortcut.program)) << shortcut.name;
    EXPECT_EQ(target->workingFolder, kFolder) << shortcut.name;
  }
}

TEST_F(WindowsInstaller, PutsTheFolderOnTheSystemsPathWhileInstalledWhereACommandPromptFindsZelPublish) {
  EXPECT_EQ(FolderEntriesOnNewLogonsPath(), 0) << "before the installation";
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  EXPECT_EQ(FolderEntriesOnNewLogonsPath(), 1);
  const std::string zelPublish = FoundOnNewLogonsPath("ZelPublish.exe");
  EXPECT_EQ(zelPublish, InFolder("ZelPublish.exe"));
  EXPECT_EQ(RunProcess({zelPublish, "--version"}).output,
            "ZelPublish " + PackageProperty(Package(), "ProductVersion") + "\n");
  ASSERT_EQ(Msiexec("/x", Package()), 0);
  EXPECT_EQ(FolderEntriesOnNewLogonsPath(), 0) << "after the removal";
}

TEST_F(WindowsInstaller, TheInstalledZelStartStartedWithAnArgumentShowsItsMenu) {
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  testing_support::ChildProcess zelStart({InFolder("ZelStart.exe"), "this_is_auto_start"}, kFolder);
  // The menu: the main window shown, not minimized as in an unattended run, which closes by its button.
  EXPECT_TRUE(testing_support::ShowsWindowOfProcess(zelStart.Pid(), "ZelStart", 60));
  EXPECT_TRUE(testing_support::ClickButtonOfProcess(zelStart.Pid(), "閉じる", 10));
  EXPECT_EQ(zelStart.Wait().exitCode, 0);
}

TEST_F(WindowsInstaller, AnUpgradeToAHigherVersionReplacesTheInstallationAndKeepsWhatTheWorkstationWrote) {
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  WriteWorkstationFiles();
  ASSERT_EQ(Msiexec("/i", NextPackage()), 0);
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{NEXT_VERSION});
  for (const char* name : kPackageFiles) EXPECT_TRUE(Exists(InFolder(name))) << name;
  ExpectWorkstationFilesKept();
}

TEST_F(WindowsInstaller, RefusesADowngradeAndKeepsTheNewerInstallation) {
  ASSERT_EQ(Msiexec("/i", NextPackage()), 0);
  EXPECT_EQ(Msiexec("/i", Package()), static_cast<int>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{NEXT_VERSION});
  for (const char* name : kPackageFiles) EXPECT_TRUE(Exists(InFolder(name))) << name;
}

TEST_F(WindowsInstaller, RemovalTakesTheProgramsAndTheShortcutsAndKeepsWhatTheWorkstationWrote) {
  ASSERT_EQ(Msiexec("/i", Package()), 0);
  WriteWorkstationFiles();
  ASSERT_EQ(Msiexec("/x", Package()), 0);
  EXPECT_TRUE(InstalledVersions().empty());
  for (const char* name : kPackageFiles) EXPECT_FALSE(Exists(InFolder(name))) << name;
  for (const auto& shortcut : kShortcuts) {
    EXPECT_FALSE(Exists(StartMenuPrograms() + "\\" + shortcut.name)) << shortcut.name;
  }
  ExpectWorkstationFilesKept();
}

}  // namespace
