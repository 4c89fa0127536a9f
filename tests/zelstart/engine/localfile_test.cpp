// The local files as the download sees them: which names may be written, and a file's date-time and size in the
// form the distribution table stores them.
#include "zelstart/engine/localfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/datetime.h"
#include "platform/text/sjis.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(IsBareFileName, TakesANameThatStaysInTheFolderUnderEitherPathRules) {
  // Shift JIS names are accepted, and so is "..a", since only the exact names "." and ".." are dot
  // names.
  for (const std::string& name : std::vector<std::string>{"a.exe", "ソフト.txt"_sj, "with blank.dll", "..a", "表"_sj}) {
    EXPECT_TRUE(IsBareFileName(name)) << text::ToUtf8(name);
  }
  // Refused: empty and dot names, either separator, the drive-relative "C:a.exe", a rooted path,
  // and the control bytes tab and DEL.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "sub/a.exe", "sub\\a.exe", "C:a.exe", "/a.exe", "a\tb", "a\x7F"}) {
    EXPECT_FALSE(IsBareFileName(name)) << name;
  }
}

// The local file's date-time and size.
class LocalFileTest : public ::testing::Test {
 protected:
  // Each test starts with a fresh 3-byte file.
  LocalFileTest() { WriteFile(path_, "abc"); }

  // Sets the last-write time to a local date-time, seconds exact.
  void SetLocalModificationTime(const text::DateTimeParts& p) {
    std::tm local{};
    local.tm_year = p.year - 1900;
    local.tm_mon = p.month - 1;
    local.tm_mday = p.day;
    local.tm_hour = p.hour;
    local.tm_min = p.minute;
    local.tm_sec = p.second;
    // -1 lets mktime decide whether daylight saving applies on that date, so the hour is not
    // shifted by one.
    local.tm_isdst = -1;
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // from_sys turns the system_clock instant into the file_clock that last_write_time takes.
    std::filesystem::last_write_time(path_, std::chrono::file_clock::from_sys(time));
  }
  time_t ModificationTime() {
    struct stat st {};
    // Reads the raw seconds directly, so the check does not depend on GetFileDateTime.
    EXPECT_EQ(stat(path_.c_str(), &st), 0);
    return st.st_mtime;
  }

  TempDir folder_;
  // It depends on folder_, so it must stay declared after folder_.
  std::string path_ = folder_.File("file.bin");
};

TEST_F(LocalFileTest, AnOddSecondReadsBackOneSecondEarlierAndStaysSo) {
  SetLocalModificationTime({2024, 2, 1, 9, 5, 3});
  text::DateTime read = GetFileDateTime(path_);
  // The odd second 3 reads back as 2, and writing that value back leaves it at 2.
  EXPECT_EQ(read, text::EncodeDateTime({2024, 2, 1, 9, 5, 2}));
  EXPECT_TRUE(SetFileDateTime(path_, read));
  EXPECT_EQ(GetFileDateTime(path_), read);
}

TEST_F(LocalFileTest, SetFileDateTimeTakesTheYears1980To2099Only) {
  struct Case {
    text::DateTimeParts value;
    bool set;
  } cases[] = {
      {{1979, 12, 31, 23, 59, 58}, false},
      {{1980, 1, 1, 0, 0, 0}, true},
      {{2099, 12, 31, 23, 59, 58}, true},
      {{2100, 1, 1, 0, 0, 0}, false},
      {{2024, 2, 29, 12, 0, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.year);
    // Resets to a known even time before each case, so the check that the time is unchanged means
    // something.
    SetLocalModificationTime({2024, 2, 1, 9, 5, 4});
    time_t before = ModificationTime();
    EXPECT_EQ(SetFileDateTime(path_, text::EncodeDateTime(c.value)), c.set);
    if (c.set) {
      text::DateTimeParts even = c.value;
      // Rounds down to even, so the leap-day case's second 1 becomes 0.
      even.second -= even.second % 2;
      EXPECT_EQ(GetFileDateTime(path_), text::EncodeDateTime(even));
    } else {
      EXPECT_EQ(ModificationTime(), before);
    }
  }
  // A missing file makes SetFileDateTime return false, while GetFileDateTime raises for the same
  // file.
  EXPECT_FALSE(SetFileDateTime(folder_.File("missing"), text::EncodeDateTime({2024, 1, 1})));
}

TEST_F(LocalFileTest, GetFileDateTimeRaisesWhenTheFileCannotBeOpened) {
  EXPECT_THROW(GetFileDateTime(folder_.File("missing")), os::FileError);
}

TEST_F(LocalFileTest, GetFileSizeBytesGivesTheLow32BitsOfTheSize) {
  struct Case {
    long long size;
    std::int32_t reported;
  } cases[] = {{3, 3}, {(1LL << 31) + 1, -2147483647}, {5000000000LL, 705032704}};
  for (const Case& c : cases) {
    // resize_file extends with zeros without writing them, so the 5 GB case stays cheap.
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(c.size));  // no bytes written
    EXPECT_EQ(GetFileSizeBytes(path_), c.reported) << c.size;
  }
}

}  // namespace
