// The operating system functions on Linux as only Linux has them, on real files with CP932 names: "in use" as a
// flock, permission bits under the umask, user extended attributes, fork, /proc, errno's own texts, /dev/full and
// a tmpfs of a test's own. What every system shares is tested in os_test.cpp.
#include "platform/os/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

namespace {

// Whether the folder's file system keeps user extended attributes, asked of the system itself: the tags are
// tested, so they cannot say it.
std::string UserAttributesUnavailable(const std::string& folder) {
  const std::string probe = folder + "/attribute.probe";
  testing_support::WriteFile(probe, "");
  const bool kept = setxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
  const int error = errno;
  std::remove(probe.c_str());
  return kept ? "" : std::string("this file system keeps no user attributes: ") + std::strerror(error);
}

namespace fs = std::filesystem;
using testing_support::UmaskGuard;

void WriteBytes(const std::string& systemPath, const std::string& bytes) {
  std::ofstream(systemPath, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& systemPath) {
  std::ifstream in(systemPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const std::string& systemPath) {
  struct stat st {};
  EXPECT_EQ(stat(systemPath.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Holds flock(`operation`) on a file through its own open file description, as another process would.
class Locker {
 public:
  Locker(const std::string& systemPath, int operation) : fd_(open(systemPath.c_str(), O_RDONLY)) {
    EXPECT_EQ(flock(fd_, operation | LOCK_NB), 0);
  }
  ~Locker() { close(fd_); }

 private:
  int fd_;
};

// Whether the process holds a file that was at `systemPath` and has been removed.
bool HoldsDeletedFile(const std::string& systemPath) {
  for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // a descriptor closed while the folder is listed, the listing's own among them
    if (fs::read_symlink(descriptor.path(), gone).string() == systemPath + " (deleted)") return true;
  }
  return false;
}

std::uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetTimes(const std::string& systemPath, std::time_t access, std::time_t modification) {
  const timespec times[2] = {{access, 0}, {modification, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, systemPath.c_str(), times, 0), 0);
}

// Files with Japanese names: the functions take the CP932 path, the test looks at the UTF-8 one.
class OsTest : public ::testing::Test {
 protected:
  std::string Cp932(const std::string& utf8Name) const { return dir_.Path() + "/" + text::FromUtf8(utf8Name); }
  std::string System(const std::string& utf8Name) const { return dir_.File(utf8Name); }

  testing_support::TempDir dir_;
};

TEST_F(OsTest, HostAndLoginNameAreThoseTheSystemsCommandsPrint) {
  EXPECT_EQ(os::HostName() + "\n", testing_support::RunProcess({"/bin/hostname"}).output);
  EXPECT_EQ(os::LoginName() + "\n", testing_support::RunProcess({"/usr/bin/id", "-un"}).output);
  EXPECT_FALSE(os::LoginName().empty());
}



// What else a rename refuses is tested for both systems in os_test.cpp; on Linux "in use" is a flock of any kind.
TEST_F(OsTest, RenameRefusesAFileAnotherHolderHasFlocked) {
  WriteBytes(System("元.fdb"), "old");
  for (int operation : {LOCK_EX, LOCK_SH}) {
    Locker lock(System("元.fdb"), operation);
    EXPECT_FALSE(os::RenameFile(Cp932("元.fdb"), Cp932("新.fdb")));
    EXPECT_TRUE(fs::exists(System("元.fdb")));
    EXPECT_FALSE(fs::exists(System("新.fdb")));
  }
  EXPECT_TRUE(os::RenameFile(Cp932("元.fdb"), Cp932("新.fdb")));
  EXPECT_EQ(ReadBytes(System("新.fdb")), "old");
}

// The replaced file is freed aside, after the call: what only Linux needs, and a FIFO, which only Linux has.
TEST_F(OsTest, ReplaceLetsTheReplacedFileGoSoonAndPassesAFifo) {
  WriteBytes(System("download.tmp"), "new");
  WriteBytes(System("表.exe"), "old");
  EXPECT_TRUE(os::ReplaceFile(Cp932("download.tmp"), Cp932("表.exe")));
  // The replaced file is let go soon after: a file the process kept open would keep its blocks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (HoldsDeletedFile(System("表.exe")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(HoldsDeletedFile(System("表.exe")));

  // Nothing waits on what the target is: a FIFO no process writes is replaced as well.
  ASSERT_EQ(mkfifo(System("pipe").c_str(), 0644), 0);
  WriteBytes(System("download.tmp"), "new");
  EXPECT_TRUE(os::ReplaceFile(Cp932("download.tmp"), Cp932("pipe")));
  EXPECT_EQ(ReadBytes(System("pipe")), "new");
}

// A tag stands for the content it was written with: any write, and a new last-write time, make it unreadable.
TEST_F(OsTest, AContentTagReadsBackWhileTheFileKeepsItsSizeAndTime) {
  if (const std::string unavailable = UserAttributesUnavailable(dir_.Path()); !unavailable.empty()) {
    GTEST_SKIP() << unavailable;
  }
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* what;
    std::function<std::string(const std::string& path)> change;  // after tagging; gives the path to read
    std::optional<std::string> read;
  } cases[] = {
      {"untouched", [](const std::string& path) { return path; }, "abc"},
      {"moved over another file",
       [&](const std::string& path) {
         WriteBytes(System("other.exe"), "other");
         EXPECT_TRUE(os::ReplaceFile(path, Cp932("other.exe")));
         return Cp932("other.exe");
       },
       "abc"},
      {"rewritten with as many bytes",
       [&](const std::string& path) {
         WriteBytes(System("表.exe"), "12345678");
         return path;
       },
       std::nullopt},
      {"given another time",
       [&](const std::string& path) {
         fs::last_write_time(System("表.exe"), past - std::chrono::seconds(2));
         return path;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(System("other.exe"));
    fs::remove(System("表.exe"));
    WriteBytes(System("表.exe"), "original");
    fs::last_write_time(System("表.exe"), past);
    EXPECT_EQ(os::ContentTag(Cp932("表.exe"), "zel.test"), std::nullopt);
    os::TagFileContent(Cp932("表.exe"), "zel.test", "abc");
    EXPECT_EQ(os::ContentTag(Cp932("表.exe"), "zel.other"), std::nullopt);
    EXPECT_EQ(os::ContentTag(c.change(Cp932("表.exe")), "zel.test"), c.read);
  }
  os::TagFileContent(Cp932("missing.exe"), "zel.test", "abc");
  EXPECT_EQ(os::ContentTag(Cp932("missing.exe"), "zel.test"), std::nullopt);
}

// A program that writes its current folder and its arguments, one per line, into the file named first.
const char kRecorder[] =
    "#!/bin/sh\n"
    "out=$1\n"
    "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.part\" && mv \"$out.part\" \"$out\"\n";

bool WaitForFile(const std::string& systemPath) {
  for (int i = 0; i < 1000 && !fs::exists(systemPath); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(systemPath);
}

TEST_F(OsTest, StartProgramRunsDetachedWithSplitParameters) {
  WriteBytes(System("起動.sh"), kRecorder);
  chmod(System("起動.sh").c_str(), 0755);
  const std::string out = System("out.txt");
  const std::string before = fs::current_path();
  fs::current_path(dir_.Path());
  os::StartResult result =
      os::StartProgram(Cp932("起動.sh"), "\"" + text::FromUtf8(out) + "\" FromZelStart \"ソ 表\""_sj);
  fs::current_path(before);
  EXPECT_EQ(result, os::StartResult::Started);
  // It is nobody's child to wait for: no zombie is left behind.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(ReadBytes(out), dir_.Path() + "\n[" + out + "]\n[FromZelStart]\n[ソ 表]\n");
}

TEST_F(OsTest, StartProgramReportsWhatTheShellWould) {
  WriteBytes(System("plain.txt"), "text");
  WriteBytes(System("garbage"), "no program at all\n");
  chmod(System("garbage").c_str(), 0755);
  WriteBytes(System("broken.sh"), "#!/nonexistent/interpreter\n");
  chmod(System("broken.sh").c_str(), 0755);
  struct Case {
    std::string name;
    os::StartResult expected;
  } cases[] = {
      {"missing.exe", os::StartResult::FileNotFound},
      {"none/missing.exe", os::StartResult::FileNotFound},
      {"plain.txt", os::StartResult::AccessDenied},
      {"", os::StartResult::AccessDenied},         // the folder itself
      {"garbage", os::StartResult::AccessDenied},  // executable bits but no program: exec fails after the fork
      {"broken.sh", os::StartResult::FileNotFound},  // its interpreter is missing
  };
  for (const Case& c : cases) EXPECT_EQ(os::StartProgram(Cp932(c.name), "x"), c.expected) << c.name;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(OsTest, ProcessExistsWhileTheProcessRuns) {
  EXPECT_TRUE(os::ProcessExists(os::CurrentProcessId()));
  EXPECT_EQ(os::CurrentProcessId(), getpid());
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(os::ProcessExists(child));
  EXPECT_FALSE(os::ProcessExists(0));
  EXPECT_FALSE(os::ProcessExists(-1));
}

// A child process that takes the lock and holds it until it is killed.
pid_t HoldLockInChild(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    os::FileLock lock(path);
    char held = lock.TryLock() ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  (void)!read(ready[0], &held, 1);
  close(ready[0]);
  EXPECT_EQ(held, 'y');
  return child;
}

TEST_F(OsTest, ALoweredThreadRunsAtTheLowestPriorityAndTheOthersKeepTheirs) {
  const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  int lowered = 0;
  std::thread([&] {
    os::LowerCurrentThreadPriority();
    lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  }).join();
  EXPECT_EQ(lowered, 19);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), before);
}

TEST_F(OsTest, AFileLockOfAKilledProcessIsFreeAtOnce) {
  pid_t holder = HoldLockInChild(Cp932("更新.lock"));
  ASSERT_GT(holder, 0);
  os::FileLock lock(Cp932("更新.lock"));
  EXPECT_FALSE(lock.TryLock());
  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  EXPECT_TRUE(lock.TryLock());
}

TEST_F(OsTest, AppendToFileFailsWhenTheBytesCannotBeWritten) {
  EXPECT_FALSE(os::AppendToFile("/dev/full", "x"));  // opens, but no byte fits
}

TEST_F(OsTest, AppendToFileGivesTheSystemsReasonForAFailure) {
  struct Case {
    std::string path;
    int error;
  } cases[] = {{"/dev/full", ENOSPC}, {Cp932("none/log.txt"), ENOENT}, {dir_.Path(), EISDIR}};
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(os::AppendToFile(c.path, "x", &reason)) << c.path;
    EXPECT_EQ(reason, std::strerror(c.error)) << c.path;
  }
}


TEST_F(OsTest, CreateNewFileNeverReplacesAFileAndCanKeepItPrivate) {
  UmaskGuard mask(022);
  os::CreateNewFile(Cp932("鍵.key"), "secret", true);
  os::CreateNewFile(Cp932("鍵.pub"), "public", false);
  EXPECT_EQ(ReadBytes(System("鍵.key")), "secret");
  EXPECT_EQ(ReadBytes(System("鍵.pub")), "public");
  struct stat key {}, pub {};
  ASSERT_EQ(stat(System("鍵.key").c_str(), &key), 0);
  ASSERT_EQ(stat(System("鍵.pub").c_str(), &pub), 0);
  EXPECT_EQ(key.st_mode & 07777, 0600u);
  EXPECT_EQ(pub.st_mode & 07777, 0644u);
  EXPECT_THROW(os::CreateNewFile(Cp932("鍵.key"), "other", true), os::FileError);
  EXPECT_EQ(ReadBytes(System("鍵.key")), "secret");
  EXPECT_THROW(os::CreateNewFile(Cp932("none/鍵.key"), "x", true), os::FileError);
}


TEST_F(OsTest, ReadFileIfPresentSharesTheFileAndTellsThatThereIsNone) {
  WriteBytes(System("設定.ini"), "[A]\r\nk=1\r\n");
  Locker heldElsewhere(System("設定.ini"), LOCK_EX);
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("設定.ini")), "[A]\r\nk=1\r\n");
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("ない.ini")), std::nullopt);
  EXPECT_EQ(os::ReadFileIfPresent(Cp932("none/ない.ini")), std::nullopt);
  EXPECT_THROW(os::ReadFileIfPresent(dir_.Path()), os::FileError);
}


TEST_F(OsTest, DosDateTimeHalvesSecondsOfLocalTime) {
  WriteBytes(System("f"), "x");
  SetTimes(System("f"), 0, LocalSeconds(2023, 11, 5, 17, 42, 33));
  EXPECT_EQ(os::FileDosDateTime(Cp932("f")), Pack(2023, 11, 5, 17, 42, 32));
  SetTimes(System("f"), 0, LocalSeconds(2107, 12, 31, 23, 59, 59));
  EXPECT_EQ(os::FileDosDateTime(Cp932("f")), Pack(2107, 12, 31, 23, 59, 58));
  SetTimes(System("f"), 0, LocalSeconds(1979, 12, 31, 23, 59, 59));
  EXPECT_EQ(os::FileDosDateTime(Cp932("f")), std::nullopt);
  SetTimes(System("f"), 0, LocalSeconds(2108, 1, 1, 0, 0, 0));
  EXPECT_EQ(os::FileDosDateTime(Cp932("f")), std::nullopt);
}

TEST_F(OsTest, DosDateTimeNeedsSoleAccessAndAFile) {
  WriteBytes(System("f"), "x");
  {
    Locker lock(System("f"), LOCK_EX);
    EXPECT_EQ(os::FileDosDateTime(Cp932("f")), std::nullopt);
    EXPECT_FALSE(os::SetFileDosDateTime(Cp932("f"), Pack(2020, 6, 1, 0, 0, 0)));
  }
  EXPECT_TRUE(os::SetFileDosDateTime(Cp932("f"), Pack(2020, 6, 1, 0, 0, 0)));
  EXPECT_NE(os::FileDosDateTime(Cp932("f")), std::nullopt);
  EXPECT_EQ(os::FileDosDateTime(Cp932("missing")), std::nullopt);
  EXPECT_EQ(os::FileDosDateTime(dir_.Path()), std::nullopt);
}

// The invalid values are refused in os_test.cpp; here the access time, which only Linux's call could touch.
TEST_F(OsTest, SetDosDateTimeKeepsAccessTime) {
  WriteBytes(System("f"), "x");
  const std::time_t access = LocalSeconds(2001, 2, 3, 4, 5, 6);
  const std::time_t modification = LocalSeconds(2002, 3, 4, 5, 6, 8);
  SetTimes(System("f"), access, modification);
  EXPECT_TRUE(os::SetFileDosDateTime(Cp932("f"), Pack(2020, 6, 1, 10, 20, 30)));
  struct stat st {};
  ASSERT_EQ(stat(System("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, access);
  EXPECT_EQ(st.st_mtime, LocalSeconds(2020, 6, 1, 10, 20, 30));
  SetTimes(System("f"), access, modification);
  EXPECT_EQ(os::FileDosDateTime(Cp932("f")), Pack(2002, 3, 4, 5, 6, 8));
}

TEST_F(OsTest, ProgramFileModeFollowsTheModelOrTheContent) {
  UmaskGuard mask(027);
  WriteBytes(System("model"), "");
  chmod(System("model").c_str(), 0775);
  struct Case {
    std::string bytes;
    bool withModel;
    unsigned expected;
  } cases[] = {
      {"\x7F" "ELF\x02\x01", false, 0750}, {"#!/bin/sh\n", false, 0750}, {"text", false, 0640},
      {"#", false, 0640},                   {"", false, 0640},           {"text", true, 0775},
  };
  for (const Case& c : cases) {
    WriteBytes(System("プログラム"), c.bytes);
    chmod(System("プログラム").c_str(), 0600);
    std::optional<std::string> like;
    if (c.withModel) like = Cp932("model");
    EXPECT_TRUE(os::SetProgramFileMode(Cp932("プログラム"), like)) << c.bytes;
    EXPECT_EQ(ModeOf(System("プログラム")), c.expected) << c.bytes;
  }
  WriteBytes(System("プログラム"), "#!/bin/sh\n");
  EXPECT_TRUE(os::SetProgramFileMode(Cp932("プログラム"), Cp932("missing model")));
  EXPECT_EQ(ModeOf(System("プログラム")), 0750u);
  EXPECT_FALSE(os::SetProgramFileMode(Cp932("missing"), std::nullopt));
}

TEST_F(OsTest, InputFileReadsAndHoldsSoleAccess) {
  WriteBytes(System("入力.bin"), std::string("ab\0cd", 5));
  {
    os::InputFile in(Cp932("入力.bin"));
    EXPECT_EQ(in.Size(), 5u);
    char buffer[8];
    EXPECT_EQ(in.Read(buffer, 3), 3u);
    EXPECT_EQ(in.Read(buffer + 3, 8), 2u);
    EXPECT_EQ(std::string(buffer, 5), std::string("ab\0cd", 5));
    EXPECT_EQ(in.Read(buffer, 8), 0u);
    // While it is open for sole access the file is in use.
    EXPECT_FALSE(os::RenameFile(Cp932("入力.bin"), Cp932("moved")));
    EXPECT_THROW(os::InputFile again(Cp932("入力.bin")), os::FileError);
  }
  EXPECT_NO_THROW(os::InputFile again(Cp932("入力.bin")));
}

TEST_F(OsTest, TemporaryFilesAreEmptyPrivateDistinctAndGoWithTheirObjects) {
  const char* const kept = std::getenv("TMPDIR");
  const std::optional<std::string> saved = kept ? std::optional<std::string>(kept) : std::nullopt;
  setenv("TMPDIR", dir_.Path().c_str(), 1);
  std::string paths[2];
  {
    const os::TemporaryFile first, second;
    paths[0] = first.Path();
    paths[1] = second.Path();
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& path : paths) {
      EXPECT_EQ(os::ExtractFilePath(path), dir_.Path() + "/") << path;
      EXPECT_EQ(os::FileSize(path), 0u) << path;
      EXPECT_EQ(ModeOf(path), 0600u) << path;
    }
  }
  for (const std::string& path : paths) EXPECT_FALSE(os::FileExists(path)) << path;
  setenv("TMPDIR", System("無い").c_str(), 1);
  EXPECT_THROW(os::TemporaryFile(), os::FileError);
  if (saved) {
    setenv("TMPDIR", saved->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(OsTest, MappedFileShowsTheBytesAndHoldsSoleAccess) {
  WriteBytes(System("写像.bin"), std::string("ab\0cd", 5));
  WriteBytes(System("空.bin"), "");
  {
    os::MappedFile mapped(Cp932("写像.bin"));
    EXPECT_EQ(std::string(mapped.Data(), mapped.Size()), std::string("ab\0cd", 5));
    EXPECT_THROW(os::InputFile again(Cp932("写像.bin")), os::FileError);
    os::MappedFile empty(Cp932("空.bin"));
    EXPECT_EQ(empty.Size(), 0u);
  }
  EXPECT_NO_THROW(os::InputFile again(Cp932("写像.bin")));
  EXPECT_THROW(os::MappedFile missing(Cp932("ない.bin")), os::FileError);
}


// The room is taken when the file is made: a full disk is an error there, never a fault while the mapping is
// written.
TEST_F(OsTest, MappedOutputFileWithoutRoomFailsWhenItIsMade) {
  testing_support::SmallDisk disk(8 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  disk.LeaveFree(1 << 20);
  const std::string path = text::FromUtf8(disk.Path() + "/大きい.bin");
  try {
    os::MappedOutputFile out(path, 2 << 20);
    FAIL() << "made";
  } catch (const os::FileError& e) {
    EXPECT_EQ(e.Message().rfind("ファイル \""_sj + path + "\" に書き込めません。"_sj, 0), 0u) << e.what();
  }
}

}  // namespace

