// INI files read and written key by key by the Windows private-profile rules, on files written the
// Windows way (CP932 text, CR LF line ends).
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/text/sjis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Opens in binary so CR LF pairs, lone CR or LF and NUL bytes reach the file exactly as given; the
// stream is a temporary, so it is flushed and closed before the statement ends and the next read
// sees the bytes.
void WriteBytes(const fs::path& systemPath, const std::string& bytes) {
  std::ofstream(systemPath, std::ios::binary) << bytes;
}

// Reads the whole file unchanged; a missing file leaves the stream failed, which gives an empty
// string.
std::string ReadBytes(const fs::path& systemPath) {
  std::ifstream in(systemPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifndef _WIN32
// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; a failed stat
// is reported as a test failure and gives 0.
unsigned ModeOf(const fs::path& systemPath) {
  struct stat st {};
  EXPECT_EQ(stat(systemPath.c_str(), &st), 0);
  return st.st_mode & 07777;
}
#endif

// A file with a Japanese name, so that its CP932 path must be converted for the system.
class IniFileTest : public ::testing::Test {
 protected:
  // The name as the system holds it: UTF-8 on Linux, UTF-16 on Windows.
  fs::path SystemPath() const {
    // Going through std::u8string makes fs::path take the bytes as UTF-8, not in the narrow system
    // encoding, so on Windows they become the right UTF-16 name.
    const std::string utf8 = dir_.File("設定.ini");
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  // The same file as SystemPath, spelled in CP932 as the class under test takes it; each call
  // builds a new object, so every check starts from what is on disk.
  ini::IniFile File() const { return ini::IniFile(dir_.Path() + "/" + "設定.ini"_sj); }
  void Given(const std::string& bytes) const { WriteBytes(SystemPath(), bytes); }
  std::string Bytes() const { return ReadBytes(SystemPath()); }

  testing_support::TempDir dir_;
};

// Lines before the first header belong to no section, so "orphan" is found under neither
// "Firebird" nor "". Names match without regard to case and surrounding blanks. The first of
// duplicate keys wins ("User" gives SYSDBA). Only the first section of a name is searched, so
// "Extra" gives the default. A leading ";" makes a comment even after blanks; "#" does not. A
// trail byte that looks like "]" must not end "[ゾーン]". "[Open" without "]" still names a section.
TEST_F(IniFileTest, ReadsByThePrivateProfileRules) {
  Given("\r\n"
        "orphan=before any section\r\n"
        "[Firebird]\r\n"
        "HostName=localhost\r\n"
        "  Database =  C:\\DB\\ソ表.fdb  \r\n"_sj
        "User=SYSDBA\r\n"
        "user=second\r\n"
        ";Password=commented\r\n"
        " \t; Port=3050\r\n"
        "Quoted=\" spaced \"\r\n"
        "Single='x'\r\n"
        "Mismatch=\"x'\r\n"
        "Inner=\"a\"b\"\r\n"
        "Empty=\r\n"
        "NoEquals\r\n"
        "Semi=a;b\r\n"
        "Tabbed=\tvalue\v\t\r\n"
        "#Hash=not a comment\r\n"
        "\r\n"
        "[ Etc ]  words after the bracket\r\n"
        "Timer=10\r\n"
        "[firebird]\r\n"
        "Extra=in a later section of the same name\r\n"
        "[ゾーン]\r\n"_sj  // ゾ is 0x83 0x5D: its trail byte looks like "]"
        "名前=値\r\n"_sj
        "[Open\r\n"
        "k=v\r\n");
  // Each case names the section and key asked for, with the value expected; "(default)" means the
  // key must not be found.
  struct Case {
    std::string section, key, expected;
  } cases[] = {
      {"Firebird", "HostName", "localhost"},
      {"FIREBIRD", "hostname", "localhost"},
      {" Firebird ", "  HostName ", "localhost"},
      {"Firebird", "Database", "C:\\DB\\ソ表.fdb"_sj},
      {"Firebird", "User", "SYSDBA"},
      {"Firebird", "Password", "(default)"},
      {"Firebird", ";Password", "(default)"},
      {"Firebird", "Port", "(default)"},
      {"Firebird", "Quoted", " spaced "},
      {"Firebird", "Single", "x"},
      {"Firebird", "Mismatch", "\"x'"},
      {"Firebird", "Inner", "a\"b"},
      {"Firebird", "Empty", ""},
      {"Firebird", "NoEquals", "(default)"},
      {"Firebird", "Semi", "a;b"},
      {"Firebird", "Tabbed", "value"},
      {"Firebird", "#Hash", "not a comment"},
      {"Firebird", "Timer", "(default)"},
      {"Firebird", "Extra", "(default)"},
      {"Firebird", "orphan", "(default)"},
      {"", "orphan", "(default)"},
      {"Etc", "Timer", "10"},
      {"Missing", "HostName", "(default)"},
      {"ゾーン"_sj, "名前"_sj, "値"_sj},
      {"Open", "k", "v"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(File().ReadString(c.section, c.key, "(default)"), c.expected) << c.section << "/" << c.key;
}

// "$1F" is read as hexadecimal (31). Blanks around "-3" and quotes around "7" are removed before
// the number is read. "12abc" is not a whole number, so it gives the default, as an empty or
// missing value does.
TEST_F(IniFileTest, ReadsIntegersOrTheDefault) {
  Given("[Etc]\r\nTimer=10\r\nHex=$1F\r\nNegative= -3 \r\nBad=12abc\r\nEmpty=\r\nQuoted=\"7\"\r\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"Timer", 10}, {"Hex", 31}, {"Negative", -3}, {"Bad", 99},
               {"Empty", 99}, {"Missing", 99}, {"Quoted", 7}};
  for (const Case& c : cases) EXPECT_EQ(File().ReadInteger("Etc", c.key, 99), c.expected) << c.key;
}

TEST_F(IniFileTest, MissingFileOrFolderGivesDefaults) {
  EXPECT_EQ(File().ReadString("Firebird", "HostName", "localhost"), "localhost");
  EXPECT_EQ(File().ReadInteger("Etc", "Timer", 5), 5);
  // A path that names a folder is read like a missing file: defaults, not an error.
  EXPECT_EQ(ini::IniFile(dir_.Path()).ReadString("S", "k", "d"), "d");  // a folder, not a file
}

// A UTF-8 mark is kept as part of the first line, so "\xEF\xBB\xBF[S]" is no header and the key
// after it is in no section. When a blank line comes first, the mark spoils only that line. Lines
// with an empty key ("=") are skipped. A file of one unclosed "[" run gives the default.
TEST_F(IniFileTest, BadFilesGiveValuesOrDefaults) {
  struct Case {
    std::string bytes, expected;
  } cases[] = {
      {"[S]\r\nk=v", "v"},                                   // no line end at the end
      {"[S]\rk=v\r", "v"},                                   // CR-only lines
      {"[S]\nk=v\n", "v"},                                   // LF-only lines
      {"[S]\r\nk=v\x81", "v\x81"},                           // a lone lead byte at the end
      {"[S\x81", "(default)"},
      {std::string("[S]\r\nx=\0\xFF\x01\r\nk=v\r\n", 16), "v"},  // binary bytes
      {"\xEF\xBB\xBF[S]\r\nk=v\r\n", "(default)"},           // a UTF-8 mark spoils the first line only
      {"\xEF\xBB\xBF\r\n[S]\r\nk=v\r\n", "v"},
      {"[S]\r\nk=" + std::string(8 << 20, 'z') + "\r\n", std::string(8 << 20, 'z')},  // a huge line
      {std::string(1 << 20, '['), "(default)"},
      {"=\r\n[S]\r\n=\r\nk\r\nk=v", "v"},
      {"", "(default)"},
  };
  // Every case rewrites the same file before it is read.
  for (const Case& c : cases) {
    Given(c.bytes);
    EXPECT_EQ(File().ReadString("S", "k", "(default)"), c.expected) << c.bytes.substr(0, 40);
  }
}

// A missing file counts as text. Any NUL byte makes a file not text, which is why UTF-16 is
// refused. A folder cannot be read, so it is not text either.
TEST_F(IniFileTest, AFileIsReadableAsTextUnlessItCannotBeReadOrHoldsANulByte) {
  EXPECT_TRUE(File().ReadableAsText());  // missing: the defaults are what it says
  struct Case {
    const char* what;
    std::string bytes;
    bool text;
  } cases[] = {
      {"settings", "[S]\r\nk=v\r\n", true},
      {"empty", "", true},
      {"Japanese", "[S]\r\nk=表ソ\r\n"_sj, true},
      {"zeros", std::string(512, '\0'), false},
      {"UTF-16", std::string("\xFF\xFE[\0S\0]\0", 8), false},
      {"one NUL", std::string("[S]\r\nk=v\0\r\n", 11), false},
  };
  for (const Case& c : cases) {
    Given(c.bytes);
    EXPECT_EQ(File().ReadableAsText(), c.text) << c.what;
  }
  EXPECT_FALSE(ini::IniFile(dir_.Path()).ReadableAsText());  // a folder cannot be read
}

// A missing file is created with CR LF lines, and sections appear in the order they were first
// written.
TEST_F(IniFileTest, WritingCreatesAnOwnerOnlyFile) {
  File().WriteString("Firebird", "HostName", "server");
  File().WriteString("Firebird", "Password", "9E9D9C");
  File().WriteInteger("Etc", "Timer", -5);
  EXPECT_EQ(Bytes(), "[Firebird]\r\nHostName=server\r\nPassword=9E9D9C\r\n[Etc]\r\nTimer=-5\r\n");
#ifndef _WIN32
  EXPECT_EQ(ModeOf(SystemPath()), 0600u);  // on Windows the file takes its folder's access rules
#endif
  EXPECT_EQ(File().ReadString("Firebird", "Password", ""), "9E9D9C");
  EXPECT_EQ(File().ReadInteger("Etc", "Timer", 0), -5);
}

// The replaced line loses the blanks around "=" but keeps the file's own spelling of the key and
// that line's own line end ("\n"). A new key goes straight after the section's last key, before
// any comment or blank line. Section and key names are trimmed; the value is written exactly as
// given (" v "). A commented key does not count, so "k=2" goes in before ";k=1".
TEST_F(IniFileTest, WritingChangesOnlyThatKeysLine) {
  struct Case {
    const char* what;
    std::string before, section, key, value, after;
  } cases[] = {
      {"replace, keeping the key's spelling and every other byte",
       "; settings\n[firebird]\n  hostname = old  \nUser=SYSDBA\r\n\r\n[Etc]\rTimer=3\r",
       "Firebird", "HostName", "new",
       "; settings\n[firebird]\nhostname=new\nUser=SYSDBA\r\n\r\n[Etc]\rTimer=3\r"},
      {"new key after the section's last key, before blank lines and the next section",
       "[A]\r\nx=1\r\n;note\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
       "[A]\r\nx=1\r\nz=3\r\n;note\r\n\r\n[B]\r\ny=2\r\n"},
      {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
      {"new key after a last line without line end", "[A]\r\nx=1", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
      {"new section at the end of a file without line end", "[A]\r\nx=1", " B ", " k ", " v ",
       "[A]\r\nx=1\r\n[B]\r\nk= v \r\n"},
      {"first of duplicate sections and keys", "[A]\r\nk=1\r\nk=2\r\n[A]\r\nk=3\r\n", "A", "k", "9",
       "[A]\r\nk=9\r\nk=2\r\n[A]\r\nk=3\r\n"},
      {"commented key is no key", "[A]\r\n;k=1\r\n", "A", "k", "2", "[A]\r\nk=2\r\n;k=1\r\n"},
      {"CP932 names and values", "[表ソ]\r\n名前=旧\r\n"_sj, "表ソ"_sj, "名前"_sj, "新しい値"_sj,
       "[表ソ]\r\n名前=新しい値\r\n"_sj},
      {"binary bytes elsewhere survive", std::string("\0\xFF\r\n[A]\r\nk=1\r\n\x81", 15), "A", "k", "2",
       std::string("\0\xFF\r\n[A]\r\nk=2\r\n\x81", 15)},
  };
  for (const Case& c : cases) {
    Given(c.before);
    File().WriteString(c.section, c.key, c.value);
    EXPECT_EQ(Bytes(), c.after) << c.what;
  }
}

// Windows has neither mode bits nor links an ordinary user may make.
#ifndef _WIN32
TEST_F(IniFileTest, WritingKeepsTheFilesModeAndLink) {
  // The write goes through the link to its target: the link stays a link and the target keeps mode
  // 0640. Two entries in the folder, the file and the link, show that no temporary file is left.
  Given("[A]\r\nk=1\r\n");
  chmod(SystemPath().c_str(), 0640);
  const std::string link = dir_.File("link.ini");
  ASSERT_EQ(symlink(SystemPath().c_str(), link.c_str()), 0);
  ini::IniFile(link).WriteString("A", "k", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Bytes(), "[A]\r\nk=2\r\n");
  EXPECT_EQ(ModeOf(SystemPath()), 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}
#endif

TEST_F(IniFileTest, WriteErrorsNameTheFile) {
  // The folder "none" does not exist, so the write must fail.
  const std::string missingFolder = dir_.Path() + "/none/" + "設定.ini"_sj;
  try {
    ini::IniFile(missingFolder).WriteString("A", "k", "v");
    FAIL() << "no error";
  } catch (const ini::WriteError& e) {
    // The message has to quote the full CP932 path.
    EXPECT_NE(e.Message().find("\"" + missingFolder + "\" に書き込めません。"_sj), std::string::npos) << e.what();
  }
  // A failed write must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none")));
}

TEST_F(IniFileTest, LineBreaksAreNeverWritten) {
  Given("[A]\r\nk=1\r\n");
  // Each case puts a CR or LF in the key or value; written out, "x\r\n[B]" would start a new
  // section.
  const std::pair<std::string, std::string> cases[] = {{"k", "x\r\n[B]"}, {"k\n", "x"}, {"k", "x\r"}};
  for (const auto& [key, value] : cases) EXPECT_THROW(File().WriteString("A", key, value), ini::WriteError);
  EXPECT_THROW(File().WriteString("A\n", "k", "v"), ini::WriteError);
  // A refused write leaves every byte of the file as it was.
  EXPECT_EQ(Bytes(), "[A]\r\nk=1\r\n");
}

}  // namespace
