// The operating system functions as only Windows has them: a running program file replaced, a folder lock
// between two processes, programs started through the shell, in-use files held by open handles, file times and
// free room as Windows' own calls see them, names CP932 cannot write.
#include "platform/os/os.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
#undef DeleteFile
#undef ReplaceFile

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;

// The UTF-8 literals are read as UTF-8 through u8string, whatever the code page of the process is.
fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
// The reverse conversion, used to hand paths to ChildProcess as UTF-8 text.
std::string Utf8(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls every 20 ms for up to 20 seconds and returns false only when the deadline passes with the
// condition still false; it waits for things another process does.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The helper program beside this test (os_test_helper_windows.cpp).
std::string Helper() { return text::ToUtf8(os::PathBesideProgram("os_test_helper.exe")); }

class OsWindowsTest : public ::testing::Test {
 protected:
  std::string Folder() const { return text::FromUtf8(dir_.Path()); }
  // The CP932 path is joined with '\\' directly, because on this host the separator is known.
  std::string Cp932(const std::string& utf8Name) const { return Folder() + '\\' + text::FromUtf8(utf8Name); }
  fs::path System(const std::string& utf8Name) const { return Utf8Path(dir_.Path()) / Utf8Path(utf8Name); }

  testing_support::TempDir dir_;
};

TEST_F(OsWindowsTest, TheHostUsesWindowsPaths) {
  EXPECT_EQ(os::HostPaths().separator, '\\');
  EXPECT_EQ(os::ExtractFileName(os::ProgramFilePath()), "os_windows_test.exe");
  // The second character is ':', so the path starts with a drive letter.
  EXPECT_EQ(os::ProgramFilePath()[1], ':');
  EXPECT_FALSE(os::HostName().empty());
  EXPECT_FALSE(os::LoginName().empty());
}

// A running .exe cannot be replaced or deleted; it is renamed aside, and the aside file goes once it has ended.
TEST_F(OsWindowsTest, ARunningProgramFileIsReplaced) {
  // The helper is copied under a Japanese name and kept running for 60 seconds, so the target is
  // an executable in use.
  fs::copy_file(Utf8Path(Helper()), System("実行中.exe"));
  ChildProcess running({Utf8(System("実行中.exe")), "wait", "60000"});
  ASSERT_TRUE(running.Running());
  EXPECT_FALSE(DeleteFileW(System("実行中.exe").c_str()));  // what makes the aside file needed
  WriteBytes(System("実行中.exe.zeldown"), "new program");
  ASSERT_TRUE(os::ReplaceFile(Cp932("実行中.exe.zeldown"), Cp932("実行中.exe")));
  EXPECT_EQ(ReadBytes(System("実行中.exe")), "new program");
  // The name given to the aside file carries the id of this test process, which did the replacing,
  // not the id of the child that runs the program.
  const std::string aside = "実行中.exe." + std::to_string(GetCurrentProcessId()) + ".zelold";
  EXPECT_TRUE(fs::exists(System(aside)));
  os::DeleteReplacedFiles(Folder());
  EXPECT_TRUE(fs::exists(System(aside)));  // still running
  // The argument of Kill is passed as the ChildProcess helper takes it; Wait makes sure the child
  // has ended before the next cleanup.
  running.Kill(9);
  running.Wait();
  os::DeleteReplacedFiles(Folder());
  EXPECT_FALSE(fs::exists(System(aside)));
  EXPECT_EQ(ReadBytes(System("実行中.exe")), "new program");
  // Replaced again while nothing runs it: no aside file at all.
  WriteBytes(System("実行中.exe.zeldown"), "newer");
  ASSERT_TRUE(os::ReplaceFile(Cp932("実行中.exe.zeldown"), Cp932("実行中.exe")));
  // With nothing running the program, only the target is left: neither a ".zeldown" nor a
  // ".zelold" file remains.
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("実行中.exe")});
}

TEST_F(OsWindowsTest, AFailedReplacementLeavesTheTargetInPlace) {
  fs::copy_file(Utf8Path(Helper()), System("実行中.exe"));
  const std::string before = ReadBytes(System("実行中.exe"));
  ChildProcess running({Utf8(System("実行中.exe")), "wait", "60000"});
  // The child keeps the target in use while the source is missing; the replacement must fail
  // without moving the target aside.
  EXPECT_FALSE(os::ReplaceFile(Cp932("missing.zeldown"), Cp932("実行中.exe")));
  EXPECT_EQ(ReadBytes(System("実行中.exe")), before);
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("実行中.exe")});
}

TEST_F(OsWindowsTest, TheFolderLockHasOneHolderAmongProcesses) {
  ChildProcess holder({Helper(), "lock", Utf8(System("更新.lock")), Utf8(System("ready"))});
  ASSERT_TRUE(Eventually([&] { return fs::exists(System("ready")) || !holder.Running(); }));
  ASSERT_TRUE(holder.Running()) << holder.Wait().exitCode;
  os::FileLock lock(Cp932("更新.lock"));
  EXPECT_FALSE(lock.TryLock());
  holder.Kill(9);
  holder.Wait();
  // The release after the process ends may take a moment to show, hence the polling.
  EXPECT_TRUE(Eventually([&] { return lock.TryLock(); }));
}

TEST_F(OsWindowsTest, StartProgramPassesTheParametersToTheProgram) {
  fs::copy_file(Utf8Path(Helper()), System("起動.exe"));
  const fs::path out = System("out.txt");
  const fs::path before = fs::current_path();
  // The current folder is changed only around StartProgram and restored before any ASSERT can
  // leave the test early with it still changed.
  fs::current_path(Utf8Path(dir_.Path()));
  const os::StartResult result =
      os::StartProgram(Cp932("起動.exe"), "record \"" + text::FromUtf8(Utf8(out)) + "\" FromZelStart \"ソ 表\""_sj);
  fs::current_path(before);
  ASSERT_EQ(result, os::StartResult::Started);
  ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
  const std::string recorded = ReadBytes(out);
  const std::string folder = recorded.substr(0, recorded.find('\n'));
  // fs::equivalent compares the files themselves, so differences in how the two folder names are
  // spelled do not matter.
  EXPECT_TRUE(fs::equivalent(Utf8Path(folder), Utf8Path(dir_.Path()))) << folder;
  // The quotes are removed, "ソ 表" stays one argument with its space, and the path given in quotes
  // is recorded as well.
  EXPECT_EQ(recorded.substr(recorded.find('\n') + 1), "[" + Utf8(out) + "]\n[FromZelStart]\n[ソ 表]\n");
}

TEST_F(OsWindowsTest, StartProgramReportsWhatTheShellDoes) {
  EXPECT_EQ(os::StartProgram(Cp932("missing.exe"), "x"), os::StartResult::FileNotFound);
  EXPECT_EQ(os::StartProgram(Cp932("none\\missing.exe"), "x"), os::StartResult::FileNotFound);
  // A folder given as the program is reported as AccessDenied, not as FileNotFound.
  EXPECT_EQ(os::StartProgram(Folder(), "x"), os::StartResult::AccessDenied);
}

// "In use" on Windows: another handle holds the file, as Firebird holds its open database, without sharing it.
TEST_F(OsWindowsTest, AFileOpenElsewhereIsInUse) {
  WriteBytes(System("使用中.fdb"), "x");
  // The foreign handle shares reading, writing and deletion, yet each os call below must still
  // treat the file as in use.
  HANDLE database = CreateFileW(System("使用中.fdb").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ |
                                FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(database, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(os::RenameFile(Cp932("使用中.fdb"), Cp932("moved.fdb")));
  EXPECT_THROW(os::InputFile sole(Cp932("使用中.fdb")), os::FileError);
  EXPECT_NO_THROW(os::InputFile shared(Cp932("使用中.fdb"), false));
  // While the handle is open, the DOS time can be neither read nor set, but ReadFileIfPresent and
  // a shared InputFile still get the content.
  EXPECT_EQ(os::FileDosDateTime(Cp932("使用中.fdb")), std::nullopt);
  EXPECT_FALSE(os::SetFileDosDateTime(Cp932("使用中.fdb"), 0x58210000));
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("使用中.fdb")), "x");
  CloseHandle(database);
  // Closing the handle ends the in-use state, so reading the time and renaming both succeed.
  EXPECT_NE(os::FileDosDateTime(Cp932("使用中.fdb")), std::nullopt);
  EXPECT_TRUE(os::RenameFile(Cp932("使用中.fdb"), Cp932("moved.fdb")));
}

// The packed local time is the file's time as Windows shows it, to the second.
TEST_F(OsWindowsTest, TheDateTimeIsTheFilesLocalTime) {
  WriteBytes(System("日付.dat"), "x");
  // The same layout as Pack in os_test.cpp: 2024-02-29 12:34:56, with the second stored as 28.
  const std::uint32_t packed = (2024u - 1980) << 25 | 2u << 21 | 29u << 16 | 12u << 11 | 34u << 5 | 56u / 2;
  ASSERT_TRUE(os::SetFileDosDateTime(Cp932("日付.dat"), packed));
  HANDLE file = CreateFileW(System("日付.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written{}, local{};
  SYSTEMTIME shown{};
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  // Windows' last write time is converted to local time before it is compared with the packed
  // value.
  ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &shown));
  EXPECT_EQ((std::vector<int>{shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute, shown.wSecond}),
            (std::vector<int>{2024, 2, 29, 12, 34, 56}));
  // An odd second reads back halved.
  shown.wSecond = 57;
  ASSERT_TRUE(SystemTimeToFileTime(&shown, &local) && LocalFileTimeToFileTime(&local, &written));
  CloseHandle(file);
  file = CreateFileW(System("日付.dat").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
  EXPECT_EQ(os::FileDosDateTime(Cp932("日付.dat")), packed);
}

TEST_F(OsWindowsTest, FreeBytesAreWhatTheCallerMayUse) {
  ULARGE_INTEGER available{}, total{}, free{};
  // The reference is the first value GetDiskFreeSpaceExW returns, the room available to this
  // caller, not the volume's total free bytes.
  ASSERT_TRUE(GetDiskFreeSpaceExW(Utf8Path(dir_.Path()).c_str(), &available, &total, &free));
  const std::optional<std::uint64_t> bytes = os::FreeBytes(Folder());
  ASSERT_TRUE(bytes);
  const std::uint64_t difference =
      *bytes > available.QuadPart ? *bytes - available.QuadPart : available.QuadPart - *bytes;
  EXPECT_LT(difference, 64u << 20);
}

TEST_F(OsWindowsTest, JapaneseNamesAreTheSystemsOwnAndOthersAreLeftOut) {
  os::CreateNewFile(Cp932("表示ソ能.txt"), "x", false);
  // The file created by its CP932 name exists under the UTF-16 spelling of the same name.
  EXPECT_NE(GetFileAttributesW((Utf8Path(dir_.Path()) / L"\u8868\u793a\u30bd\u80fd.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
  // U+00A2 and U+301C have no CP932 code for Windows: never listed as a '?' name that opens nothing.
  for (const wchar_t* name : {L"cent\u00a2.txt", L"wave\u301c.txt"}) {
    HANDLE file = CreateFileW((Utf8Path(dir_.Path()) / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  // Only the name with a CP932 spelling is listed.
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("表示ソ能.txt")});
  // The name with '?' in place of the missing character opens nothing.
  EXPECT_FALSE(os::FileExists(Folder() + "\\cent?.txt"));
  // A CP932 byte sequence Windows does not define names no file.
  EXPECT_FALSE(os::FileExists(Folder() + "\\\x81"));
  // A name the conversion cannot represent makes CreateNewFile throw instead of creating a file
  // under some other name.
  EXPECT_THROW(os::CreateNewFile(Folder() + "\\\x81", "x", false), os::FileError);
}

// Wine keeps no NTFS streams: it reports none, and a tag must then make no file of its own beside the file.
TEST_F(OsWindowsTest, ATagIsAStreamOfTheFileOrNothing) {
  wchar_t root[MAX_PATH];
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumePathNameW(Utf8Path(dir_.Path()).c_str(), root, MAX_PATH));
  ASSERT_TRUE(GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  // Whether the volume keeps named streams decides which result the tag must give.
  const bool streams = flags & FILE_NAMED_STREAMS;
  WriteBytes(System("表.exe"), "original");
  os::TagFileContent(Cp932("表.exe"), "zel.test", "abc");
  // Either way, tagging adds nothing to the listing.
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("表.exe")});
  EXPECT_EQ(os::ContentTag(Cp932("表.exe"), "zel.test"), streams ? std::optional<std::string>("abc") : std::nullopt);
  if (!streams) return;
  WriteBytes(System("other.exe"), "other");
  // With streams, replacing another file by the tagged one carries the tag to the target's name.
  ASSERT_TRUE(os::ReplaceFile(Cp932("表.exe"), Cp932("other.exe")));
  EXPECT_EQ(os::ContentTag(Cp932("other.exe"), "zel.test"), "abc");
}

TEST_F(OsWindowsTest, ALoweredThreadRunsTwoStepsUnderNormal) {
  int lowered = 0;
  std::thread([&] {
    os::LowerCurrentThreadPriority();
    lowered = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_EQ(lowered, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST_F(OsWindowsTest, AProcessExistsUntilItEnds) {
  ChildProcess child({Helper(), "wait", "60000"});
  EXPECT_TRUE(os::ProcessExists(child.Pid()));
  child.Kill(9);
  child.Wait();
  // After Kill and Wait, the same id no longer counts as an existing process.
  EXPECT_FALSE(os::ProcessExists(child.Pid()));
}

TEST_F(OsWindowsTest, TemporaryFilesAreInTheUsersTemporaryFolder) {
  wchar_t folder[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
  const os::TemporaryFile file;
  // Both sides are compared as UTF-8 text: the folder part of the temporary file's path must equal
  // the folder that GetTempPathW reports.
  EXPECT_EQ(text::ToUtf8(os::ExtractFilePath(file.Path())), Utf8(fs::path(folder)));
}

}  // namespace
