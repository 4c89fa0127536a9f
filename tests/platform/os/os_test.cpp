// The operating system functions as they behave on every system, on real files with CP932 names. What only one
// system has is tested in os_posix_test.cpp and os_windows_test.cpp.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Building from a u8string makes std::filesystem read the bytes as UTF-8 rather than in the narrow
// locale's encoding, so the UTF-8 literals of this file name the intended files.
fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Binary mode keeps "\r\n" and NUL bytes unchanged; the temporary stream truncates any old content
// and is closed at the end of the statement, so the file is complete before the next line reads
// it.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed and yields an empty string, not an
  // exception.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Date in the high 16 bits (years since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4),
// time in the low 16 (hour 11 to 15, minute 5 to 10, seconds halved in 0 to 4). Pack(1980, 1, 1,
// 0, 0, 0) is (1 << 5 | 1) << 16 = 0x00210000; second 59 is stored as 29, so only even seconds
// survive.
std::uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

// Files with Japanese names: the functions take the CP932 path, the test looks at the system's own.
class OsTest : public ::testing::Test {
 protected:
  // The fixture's folder in CP932, the form every os function is given.
  std::string Folder() const { return text::FromUtf8(dir_.Path()); }
  std::string Cp932(const std::string& utf8Name) const {
    std::string name = text::FromUtf8(utf8Name);
    // CP932 second bytes start at 0x40, so a 0x2F byte is always a real slash and the replacement
    // cannot split a double-byte character.
    std::replace(name.begin(), name.end(), '/', os::HostPaths().separator);  // ASCII only in the tests' sub-folders
    return Folder() + os::HostPaths().separator + name;
  }
  // The same file named through std::filesystem, so the checks see the system's own name and do
  // not depend on the os functions under test.
  fs::path System(const std::string& utf8Name) const { return Utf8Path(dir_.Path()) / Utf8Path(utf8Name); }

  // gtest builds the fixture anew for each test, so every test starts with a folder of its own.
  testing_support::TempDir dir_;
};

TEST_F(OsTest, ProgramFilePathIsTheRunningExecutable) {
  const std::string path = os::ProgramFilePath();
  EXPECT_TRUE(os::FileExists(path));
  // The extension is dropped before comparing, so the check holds whether or not the system gives
  // the executable one.
  EXPECT_EQ(os::ChangeFileExt(os::ExtractFileName(path), ""), "os_test");
}

TEST_F(OsTest, FilesAndFolders) {
  WriteBytes(System("表ソ.txt"), "x");
  EXPECT_TRUE(os::FileExists(Cp932("表ソ.txt")));
  // Each function is checked both ways: FileExists is false for a folder and DirectoryExists is
  // false for a file.
  EXPECT_FALSE(os::DirectoryExists(Cp932("表ソ.txt")));
  EXPECT_FALSE(os::FileExists(Folder()));
  EXPECT_TRUE(os::DirectoryExists(Folder()));
  EXPECT_FALSE(os::FileExists(Cp932("none")));

  // Three missing levels are created by one call.
  EXPECT_TRUE(os::ForceDirectories(Cp932("古い/ソ/深い")));
  EXPECT_TRUE(fs::is_directory(System("古い/ソ/深い")));
  EXPECT_TRUE(os::ForceDirectories(Cp932("古い")));  // already there
  // A path through an existing file cannot become a folder, so the call reports failure.
  EXPECT_FALSE(os::ForceDirectories(Cp932("表ソ.txt/below")));

  EXPECT_TRUE(os::DeleteFile(Cp932("表ソ.txt")));
  EXPECT_FALSE(fs::exists(System("表ソ.txt")));
  EXPECT_FALSE(os::DeleteFile(Cp932("表ソ.txt")));
  // DeleteFile fails both on a name already deleted and on a folder, which it leaves in place.
  EXPECT_FALSE(os::DeleteFile(Cp932("古い")));  // a folder is no file
}

TEST_F(OsTest, AJapaneseNameRoundTripsThroughTheSystem) {
  os::CreateNewFile(Cp932("日本語の名前・ソ表.txt"), "中身"_sj, false);
  // Written by CP932 name and read by UTF-8 name: the name is converted to the system's encoding,
  // while the content bytes pass through unchanged.
  EXPECT_EQ(ReadBytes(System("日本語の名前・ソ表.txt")), "中身"_sj);
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("日本語の名前・ソ表.txt")});
  EXPECT_EQ(os::ReadWholeFile(Cp932("日本語の名前・ソ表.txt")), "中身"_sj);
}

TEST_F(OsTest, FileNamesInListsTheFilesOfOneFolder) {
  WriteBytes(System("表ソ.txt"), "x");
  WriteBytes(System("b"), "");
  ASSERT_TRUE(os::ForceDirectories(Cp932("古い")));
  WriteBytes(System("古い/below"), "");
  // A trailing separator is accepted, and the sub-folder and the file inside it are not listed,
  // because only files directly in the folder count. The names are sorted because no order is
  // promised.
  std::vector<std::string> names = os::FileNamesIn(Folder() + os::HostPaths().separator);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", text::FromUtf8("表ソ.txt")}));
  names = os::FileNamesIn(Folder());
  EXPECT_EQ(names.size(), 2u);
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(os::FileNamesIn(Cp932("none")).empty());
}

TEST_F(OsTest, RenameNeverReplaces) {
  WriteBytes(System("元.fdb"), "old");
  WriteBytes(System("先.fdb"), "target");
  // An existing target makes the rename fail, and both files keep their own content.
  EXPECT_FALSE(os::RenameFile(Cp932("元.fdb"), Cp932("先.fdb")));
  EXPECT_EQ(ReadBytes(System("元.fdb")), "old");
  EXPECT_EQ(ReadBytes(System("先.fdb")), "target");

  EXPECT_TRUE(os::RenameFile(Cp932("元.fdb"), Cp932("新.fdb")));
  EXPECT_EQ(ReadBytes(System("新.fdb")), "old");
  EXPECT_FALSE(fs::exists(System("元.fdb")));
  // Once the source is gone, a second rename of it reports failure.
  EXPECT_FALSE(os::RenameFile(Cp932("元.fdb"), Cp932("other.fdb")));  // source gone

  ASSERT_TRUE(os::ForceDirectories(Cp932("Old")));
  // A rename may also move the file into a sub-folder.
  EXPECT_TRUE(os::RenameFile(Cp932("新.fdb"), Cp932("Old/新.fdb")));
  EXPECT_TRUE(fs::exists(System("Old/新.fdb")));
}

TEST_F(OsTest, ARenameIsRefusedWhileTheFileIsOpenForSoleAccess) {
  WriteBytes(System("入力.bin"), "x");
  {
    // InputFile opened without its second argument holds the file for sole access until its
    // destructor runs at the closing brace.
    os::InputFile in(Cp932("入力.bin"));
    EXPECT_FALSE(os::RenameFile(Cp932("入力.bin"), Cp932("moved")));
  }
  EXPECT_TRUE(os::RenameFile(Cp932("入力.bin"), Cp932("moved")));
}

TEST_F(OsTest, ReplaceMovesOverTheTarget) {
  WriteBytes(System("download.tmp"), "new");
  WriteBytes(System("表.exe"), "old");
  // Unlike RenameFile, ReplaceFile writes over an existing target and leaves no source behind.
  EXPECT_TRUE(os::ReplaceFile(Cp932("download.tmp"), Cp932("表.exe")));
  EXPECT_EQ(ReadBytes(System("表.exe")), "new");
  EXPECT_FALSE(fs::exists(System("download.tmp")));
  // With the source already moved, the call fails and the target keeps "new".
  EXPECT_FALSE(os::ReplaceFile(Cp932("download.tmp"), Cp932("表.exe")));
  WriteBytes(System("download.tmp"), "first");
  EXPECT_TRUE(os::ReplaceFile(Cp932("download.tmp"), Cp932("新しい.exe")));  // nothing to replace
  EXPECT_EQ(ReadBytes(System("新しい.exe")), "first");
  // A file not in use is never set aside.
  EXPECT_EQ(os::FileNamesIn(Folder()).size(), 2u);
}

// The kept names show what does not match: no number part before ".zelold", a non-digit in it,
// text after ".zelold", or another ending. The replaced names show a number part of digits, or of
// digits joined by a hyphen.
TEST_F(OsTest, DeleteReplacedFilesTakesOnlyTheFilesReplaceFileSetAside) {
  const char* const replaced[] = {"表.exe.1234.zelold", "a.dll.77-2.zelold"};
  const char* const kept[] = {"表.exe", "notes.zelold", ".zelold", "a.x-1.zelold", "b.12.zelold.txt", "c.12.zeldown"};
  for (const char* name : replaced) WriteBytes(System(name), "old");
  for (const char* name : kept) WriteBytes(System(name), "keep");
  ASSERT_TRUE(os::ForceDirectories(Cp932("sub")));
  WriteBytes(System("sub/d.exe.5.zelold"), "old");
  os::DeleteReplacedFiles(Folder() + os::HostPaths().separator);
  for (const char* name : replaced) EXPECT_FALSE(fs::exists(System(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(System(name))) << name;
  // Files in sub-folders are not touched.
  EXPECT_TRUE(fs::exists(System("sub/d.exe.5.zelold")));  // one folder only
  os::DeleteReplacedFiles(Cp932("sub"));  // a folder without its last separator
  EXPECT_FALSE(fs::exists(System("sub/d.exe.5.zelold")));
  // A folder that does not exist must not throw; an escaping exception would fail the test.
  os::DeleteReplacedFiles(Cp932("none"));
}

// Where the file system keeps tags, a tag reads back; wherever it does not, nothing reads back. Either way a
// rewritten file's tag never does, nor one of a missing file.
TEST_F(OsTest, AContentTagNeverOutlivesTheContentItWasWrittenFor) {
  WriteBytes(System("表.exe"), "original");
  os::TagFileContent(Cp932("表.exe"), "zel.test", "abc");
  const std::optional<std::string> tag = os::ContentTag(Cp932("表.exe"), "zel.test");
  EXPECT_TRUE(tag == std::nullopt || tag == "abc") << tag.value_or("");
  // Tags are kept per name: a name never written reads nothing.
  EXPECT_EQ(os::ContentTag(Cp932("表.exe"), "zel.other"), std::nullopt);
  // Wherever the tag is kept, it adds no file to the folder listing and leaves the content's size
  // at 8 bytes.
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("表.exe")});  // nothing beside it
  EXPECT_EQ(os::FileSize(Cp932("表.exe")), 8u);
  os::TagFileContent(Cp932("表.exe"), "zel.test", "abc");
  // "changed!" has the same 8 bytes as "original", so the size alone cannot tell the change; the
  // modification time is also moved 2 seconds on, so the file differs in time as well as in
  // content.
  WriteBytes(System("表.exe"), "changed!");
  fs::last_write_time(System("表.exe"), fs::last_write_time(System("表.exe")) + std::chrono::seconds(2));
  EXPECT_EQ(os::ContentTag(Cp932("表.exe"), "zel.test"), std::nullopt);
  // Tagging a file that does not exist must neither throw nor create it.
  os::TagFileContent(Cp932("missing.exe"), "zel.test", "abc");
  EXPECT_EQ(os::ContentTag(Cp932("missing.exe"), "zel.test"), std::nullopt);
}

TEST_F(OsTest, TheRunningProcessExists) {
  EXPECT_TRUE(os::ProcessExists(os::CurrentProcessId()));
  // Zero and -1 are rejected rather than treated as real process ids.
  EXPECT_FALSE(os::ProcessExists(0));
  EXPECT_FALSE(os::ProcessExists(-1));
}

TEST_F(OsTest, FileLockHasOneHolderAtATime) {
  std::optional<os::FileLock> first(std::in_place, Cp932("更新.lock"));
  os::FileLock second(Cp932("更新.lock"));
  // Constructing a FileLock already creates the lock file, before any TryLock.
  EXPECT_TRUE(fs::exists(System("更新.lock")));
  EXPECT_TRUE(first->TryLock());
  // A second TryLock by the holder succeeds again rather than blocking against itself.
  EXPECT_TRUE(first->TryLock());  // held already
  EXPECT_FALSE(second.TryLock());
  first.reset();
  EXPECT_TRUE(second.TryLock());
  os::FileLock third(Cp932("更新.lock"));
  // The third lock fails because the second still holds it, so "one holder" counts lock objects
  // and not only processes.
  EXPECT_FALSE(third.TryLock());
}

TEST_F(OsTest, AFileLockThatCannotBeOpenedNamesTheFile) {
  const std::string path = Cp932("none/更新.lock");
  try {
    os::FileLock lock(path);
    FAIL() << "opened";
  } catch (const os::FileError& e) {
    // rfind(prefix, 0) == 0 checks that the message starts with the fixed text that contains the
    // path.
    EXPECT_EQ(e.Message().rfind("ファイル \""_sj + path + "\" を開けません。"_sj, 0), 0u) << e.what();
  }
}

TEST_F(OsTest, AppendToFileCreatesAndAppendsBytes) {
  EXPECT_TRUE(os::AppendToFile(Cp932("ログ.txt"), "一行目\r\n"_sj));
  EXPECT_TRUE(os::AppendToFile(Cp932("ログ.txt"), "two"));
  // Appending nothing still counts as success and leaves the bytes unchanged.
  EXPECT_TRUE(os::AppendToFile(Cp932("ログ.txt"), ""));
  EXPECT_EQ(ReadBytes(System("ログ.txt")), "一行目\r\ntwo"_sj);
  // Both a path under a missing folder and a path that is itself a folder must fail and fill in
  // the optional reason.
  for (const std::string& path : {Cp932("none/log.txt"), Folder()}) {
    std::string reason;
    EXPECT_FALSE(os::AppendToFile(path, "x", &reason)) << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
}

TEST_F(OsTest, FreeBytesTellsTheRoomOfTheFileSystemOfAFolder) {
  const std::optional<std::uint64_t> free = os::FreeBytes(Folder());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  const fs::space_info space = fs::space(Utf8Path(dir_.Path()));
  // The absolute difference is computed by hand because the values are unsigned. The tolerance of
  // 64u << 20, which is 67,108,864 bytes, allows for other writers between the two readings.
  EXPECT_LT(*free > space.available ? *free - space.available : space.available - *free, 64u << 20);
  EXPECT_EQ(os::FreeBytes(Cp932("none")), std::nullopt);
}

TEST_F(OsTest, CreateNewFileNeverReplacesAFile) {
  os::CreateNewFile(Cp932("鍵.key"), "secret", true);
  os::CreateNewFile(Cp932("鍵.pub"), "public", false);
  EXPECT_EQ(ReadBytes(System("鍵.key")), "secret");
  EXPECT_EQ(ReadBytes(System("鍵.pub")), "public");
  // An existing file is never overwritten: the call throws and the old content stays.
  EXPECT_THROW(os::CreateNewFile(Cp932("鍵.key"), "other", true), os::FileError);
  EXPECT_EQ(ReadBytes(System("鍵.key")), "secret");
  EXPECT_THROW(os::CreateNewFile(Cp932("none/鍵.key"), "x", true), os::FileError);
  EXPECT_EQ(os::ReadWholeFile(Cp932("鍵.key")), "secret");  // the owner reads it
}

TEST_F(OsTest, ReadWholeFileGivesEveryByteOrTheReason) {
  // NUL, 0xff and CR LF at the start catch any text handling, and 300000 more bytes make 300,004
  // in all.
  const std::string bytes = std::string("\0\xff\r\n", 4) + std::string(300000, 'x');
  WriteBytes(System("全部.bin"), bytes);
  EXPECT_EQ(os::ReadWholeFile(Cp932("全部.bin")), bytes);
  WriteBytes(System("空.bin"), "");
  EXPECT_EQ(os::ReadWholeFile(Cp932("空.bin")), "");
  EXPECT_THROW(os::ReadWholeFile(Cp932("none.bin")), os::FileError);
  // A folder cannot be read as a file, so it raises the same FileError as a missing file.
  EXPECT_THROW(os::ReadWholeFile(Folder()), os::FileError);
}

TEST_F(OsTest, ReadFileIfPresentTellsThatThereIsNone) {
  WriteBytes(System("設定.ini"), "[A]\r\nk=1\r\n");
  {
    // Opened with false, the reader shares the file, so a second read beside it succeeds.
    os::InputFile reader(Cp932("設定.ini"), false);  // another reader does not stand in the way
    EXPECT_EQ(os::ReadFileIfPresent(Cp932("設定.ini")), "[A]\r\nk=1\r\n");
  }
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("ない.ini")), std::nullopt);
  // Absence covers a missing folder as well as a missing file, and yields std::nullopt.
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("none/ない.ini")), std::nullopt);
  // A path that exists but cannot be read is an error, not absence.
  EXPECT_THROW(os::ReadFileIfPresent(Folder()), os::FileError);
}

TEST_F(OsTest, WriteWholeFileReplacesTheContentAndLeavesNothingBeside) {
  os::WriteWholeFile(Cp932("設定.ini"), "first");
  EXPECT_EQ(ReadBytes(System("設定.ini")), "first");
  os::WriteWholeFile(Cp932("設定.ini"), "second, longer");
  EXPECT_EQ(ReadBytes(System("設定.ini")), "second, longer");
  EXPECT_EQ(os::FileNamesIn(Folder()), std::vector<std::string>{text::FromUtf8("設定.ini")});
  EXPECT_THROW(os::WriteWholeFile(Cp932("none/設定.ini"), "x"), os::FileError);
}

// A layer that words its own message takes the system's reason from the error.
TEST_F(OsTest, FileErrorsGiveTheSystemsReasonApart) {
  // Each case pairs a label for the failure output with a call that must throw FileError.
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"open", [&] { os::ReadWholeFile(Cp932("ない.bin")); }},
      {"read", [&] { os::ReadFileIfPresent(Folder()); }},
      {"create", [&] { os::CreateNewFile(Cp932("none/鍵.key"), "x", true); }},
      {"replace", [&] { os::WriteWholeFile(Cp932("none/設定.ini"), "x"); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " did not fail";
    } catch (const os::FileError& e) {
      EXPECT_FALSE(e.Reason().empty()) << c.what;
      // The message must end with the CP932 full stop followed by the reason, so a layer can cut
      // the reason off and word its own message around it.
      EXPECT_TRUE(e.Message().ends_with("。"_sj + e.Reason())) << c.what << ": " << e.what();
      EXPECT_FALSE(e.Reason().ends_with("\n")) << c.what;
    }
  }
}

TEST_F(OsTest, DosDateTimeRoundTrips) {
  WriteBytes(System("日付.dat"), "x");
  // The two ends of the range (1980-01-01 00:00:00 and 2099-12-31 23:59:58), a leap day, and small
  // single-digit fields.
  const std::uint32_t cases[] = {Pack(1980, 1, 1, 0, 0, 0), Pack(2099, 12, 31, 23, 59, 58),
                                 Pack(2024, 2, 29, 12, 34, 56), Pack(2005, 7, 15, 8, 5, 2)};
  for (std::uint32_t packed : cases) {
    EXPECT_TRUE(os::SetFileDosDateTime(Cp932("日付.dat"), packed)) << std::hex << packed;
    EXPECT_EQ(os::FileDosDateTime(Cp932("日付.dat")), packed) << std::hex << packed;
  }
  EXPECT_EQ(os::FileDosDateTime(Cp932("missing")), std::nullopt);
  // A folder has no DOS time here, just as a missing file has none.
  EXPECT_EQ(os::FileDosDateTime(Folder()), std::nullopt);
}

TEST_F(OsTest, SetDosDateTimeRefusesInvalidValues) {
  WriteBytes(System("f"), "x");
  // Each value fits its bit field yet is out of range. Year 2100 stores 120 of at most 127, month
  // 13 fits 4 bits, hour 24 fits 5 bits, minute 60 fits 6 bits, and second 60 is stored as 30 of
  // at most 31. 2023-04-31 and 2023-02-29 are days the calendar lacks, and 0 means month 0 and day
  // 0.
  const std::uint32_t invalid[] = {
      0,
      Pack(2100, 1, 1, 0, 0, 0),
      Pack(2023, 13, 1, 0, 0, 0),
      Pack(2023, 0, 1, 0, 0, 0),
      Pack(2023, 4, 31, 0, 0, 0),
      Pack(2023, 2, 29, 0, 0, 0),
      Pack(2023, 1, 0, 0, 0, 0),
      Pack(2023, 1, 1, 24, 0, 0),
      Pack(2023, 1, 1, 0, 60, 0),
      Pack(2023, 1, 1, 0, 0, 60),
  };
  for (std::uint32_t packed : invalid) EXPECT_FALSE(os::SetFileDosDateTime(Cp932("f"), packed)) << std::hex << packed;
  EXPECT_FALSE(os::SetFileDosDateTime(Cp932("missing"), Pack(2023, 1, 1, 0, 0, 0)));
}

TEST_F(OsTest, FileSizeOfFilesOnly) {
  WriteBytes(System("empty"), "");
  WriteBytes(System("five"), "12345");
  // An empty file has size 0, a value distinct from std::nullopt.
  EXPECT_EQ(os::FileSize(Cp932("empty")), 0u);
  EXPECT_EQ(os::FileSize(Cp932("five")), 5u);
  EXPECT_EQ(os::FileSize(Cp932("missing")), std::nullopt);
  EXPECT_EQ(os::FileSize(Folder()), std::nullopt);
}

TEST_F(OsTest, ProgramFileModeNeedsAFile) {
  WriteBytes(System("プログラム"), "x");
  // With std::nullopt as its argument, the call succeeds on an existing file and fails on a
  // missing one.
  EXPECT_TRUE(os::SetProgramFileMode(Cp932("プログラム"), std::nullopt));
  EXPECT_FALSE(os::SetProgramFileMode(Cp932("missing"), std::nullopt));
}

TEST_F(OsTest, InputFileReadsInPieces) {
  WriteBytes(System("入力.bin"), std::string("ab\0cd", 5));
  os::InputFile in(Cp932("入力.bin"));
  // Size is known before anything is read.
  EXPECT_EQ(in.Size(), 5u);
  char buffer[8];
  EXPECT_EQ(in.Read(buffer, 3), 3u);
  EXPECT_EQ(in.Read(buffer + 3, 8), 2u);
  EXPECT_EQ(std::string(buffer, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(in.Read(buffer, 8), 0u);
}

TEST_F(OsTest, InputFileErrorsNameTheFile) {
  for (const std::string& path : {Cp932("ない.txt"), Folder()}) {
    try {
      os::InputFile in(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const os::FileError& e) {
      // Both a missing file and a folder produce the same message prefix with the path and a
      // non-empty reason from the system.
      EXPECT_EQ(e.Message().rfind("ファイル \""_sj + path + "\" を開けません。"_sj, 0), 0u) << e.what();
      EXPECT_FALSE(e.Reason().empty()) << "no reason";
    }
  }
}

TEST_F(OsTest, OutputFileCreatesOrTruncates) {
  // The old content is longer than the new, so any untruncated tail would show.
  WriteBytes(System("出力.bin"), "much longer old content");
  os::OutputFile out(Cp932("出力.bin"));
  out.Write("new", 3);
  out.Write(std::string("\0\r\n", 3).data(), 3);
  out.Close();
  // A second Close must do nothing and must not throw.
  out.Close();
  EXPECT_EQ(ReadBytes(System("出力.bin")), std::string("new\0\r\n", 6));
  {
    os::OutputFile fresh(Cp932("新規.bin"));
    fresh.Write("x", 1);
  }  // the destructor closes
  EXPECT_EQ(ReadBytes(System("新規.bin")), "x");
}

TEST_F(OsTest, OutputFileErrorsNameTheFile) {
  const std::string path = Cp932("none/出力.bin");
  try {
    os::OutputFile out(path);
    FAIL() << "created";
  } catch (const os::FileError& e) {
    // Creating has a message of its own, different from the one for opening.
    EXPECT_EQ(e.Message().rfind("ファイル \""_sj + path + "\" を作成できません。"_sj, 0), 0u) << e.what();
  }
}

TEST_F(OsTest, TemporaryFilesAreEmptyDistinctAndGoWithTheirObjects) {
  std::string paths[2];
  {
    const os::TemporaryFile first, second;
    paths[0] = first.Path();
    paths[1] = second.Path();
    EXPECT_NE(paths[0], paths[1]);
    // Each temporary file exists and is empty while its object lives, and it is removed once the
    // object is destroyed.
    for (const std::string& path : paths) EXPECT_EQ(os::FileSize(path), 0u) << path;
  }
  for (const std::string& path : paths) EXPECT_FALSE(os::FileExists(path)) << path;
}

TEST_F(OsTest, MappedFileShowsTheBytes) {
  WriteBytes(System("写像.bin"), std::string("ab\0cd", 5));
  WriteBytes(System("空.bin"), "");
  {
    os::MappedFile mapped(Cp932("写像.bin"));
    EXPECT_EQ(std::string(mapped.Data(), mapped.Size()), std::string("ab\0cd", 5));
    // A mapped file counts as in use, so it cannot be renamed.
    EXPECT_FALSE(os::RenameFile(Cp932("写像.bin"), Cp932("moved")));  // in use while mapped
    os::MappedFile empty(Cp932("空.bin"));
    // An empty file can be mapped and reports size 0.
    EXPECT_EQ(empty.Size(), 0u);
  }
  // Sole access works again after the scope ends, so destroying a MappedFile releases the file.
  EXPECT_NO_THROW(os::InputFile again(Cp932("写像.bin")));
  EXPECT_THROW(os::MappedFile missing(Cp932("ない.bin")), os::FileError);
}

TEST_F(OsTest, MappedOutputFileWritesThroughItsMappingAndEmptiesWhatWasThere) {
  WriteBytes(System("出力.bin"), "much longer old content");
  {
    // The size of 4 truncates the longer old content to 4 bytes.
    os::MappedOutputFile out(Cp932("出力.bin"), 4);
    std::memcpy(out.Data(), "new!", 4);
    // ReadOnlyData shows the bytes written through Data before Close.
    EXPECT_EQ(std::string(out.ReadOnlyData(), 4), "new!");
    out.Close();
    EXPECT_EQ(ReadBytes(System("出力.bin")), "new!");
    // Still there for a reader that has not finished.
    EXPECT_EQ(std::string(out.ReadOnlyData(), 4), "new!");
  }  // Windows empties no file that a view still maps
  // Opening the same file again with size 0 empties it, which works only because the first object
  // was destroyed at the closing brace.
  os::MappedOutputFile empty(Cp932("出力.bin"), 0);
  empty.Close();
  EXPECT_EQ(ReadBytes(System("出力.bin")), "");
  EXPECT_THROW(os::MappedOutputFile(Cp932("none/出力.bin"), 4), os::FileError);
}

}  // namespace
