// The download against the test server: DownloadAll run by dfile_run from the folder it updates, its log byte
// for byte, the files and their modes; and the local files' date-times and sizes.
#include "zelstart/dfile.h"
#include "zelstart/engine/localfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/datetime.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"
#include "zelstart/common.h"

using testing_support::Attachment;
using testing_support::ChildProcess;
using testing_support::Openssl;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::TestDatabase;
using testing_support::WriteFile;

namespace {

// The download's fixed log and box texts, made CP932 by the `_sj` literal, so they compare byte
// for byte with the log file and with the fields dfile_run prints.
const std::string kStart = "ダウンロードを開始します。"_sj;
const std::string kEnd = "ダウンロード終了。"_sj;
const std::string kSuccess = "ダウンロード成功"_sj;
const std::string kMD5Failed = "MD5確認NG"_sj;
// Starting and Current put one blank and then the file name after the fixed text. A name with
// non-ASCII characters must already be CP932, which is why the tests pass such names through
// `_sj`.
std::string Starting(const std::string& name) { return "ダウンロード開始 "_sj + name; }
std::string Current(const std::string& name) { return "ファイルは最新ダウンロード不要 "_sj + name; }

const std::string kTemporarySuffix = ".zeldown";
// The temporary file of a download of `path` by the process `pid`.
std::string TemporaryOf(const std::string& path, pid_t pid) {
  // The pid sits between the path and the suffix, so the path "/t/a.exe" and pid 4242 give
  // "/t/a.exe.4242.zeldown". The tests that write `Local(name) + kTemporarySuffix` make the form
  // without a pid.
  return path + "." + std::to_string(pid) + kTemporarySuffix;
}

// A message as one log entry shows it: every control byte a blank.
std::string OnOneLine(std::string message) {
  // Each byte below 0x20 and DEL becomes a blank, so the message "NG\rname" is logged as "NG
  // name". CR LF ends a log entry, and the boxes' CR-separated texts have to fit on one line.
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return message;
}
// The last entry of a run that an exception ended: the fixed text, a blank, and the exception's
// message flattened by OnOneLine.
std::string Stopped(const std::string& message) { return "ダウンロード中断 "_sj + OnOneLine(message); }

std::string RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a test that publishes twice, or runs again,
  // sees the same content.
  std::mt19937_64 random(seed);
  // Only whole 8-byte words are drawn. The size % 8 bytes left over are filled with 'x': a size of
  // 10 gives 8 random bytes and then "xx", and a size of 0 gives an empty string.
  std::string bytes(size - size % 8, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, 8);
  }
  return bytes + std::string(size % 8, 'x');
}

// The version after `bytes`, of the same size: a few bytes changed in place.
std::string ChangedInPlaces(std::string bytes, const std::string& change) {
  // `change` is written at offset 1000 and then every size/8 bytes, while it still fits before the
  // end. For 1 MiB the step is 131072, giving 8 places from 1000 to 918504. `replace` with a
  // string of the same length keeps the size, so a patch between the two versions stays small.
  for (std::size_t at = 1000; at + change.size() < bytes.size(); at += bytes.size() / 8) bytes.replace(at, change.size(), change);
  return bytes;
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  // EXPECT is used rather than ASSERT because the function returns a value. `st` is zeroed first,
  // so a failed stat gives the mode 0.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops the file
  // type.
  return st.st_mode & 07777;
}

unsigned Umask() {
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// text::DateTime counts days (see Days()), so two seconds is 2/86400 of a day, about 0.0000231.
constexpr double kTwoSeconds = 2.0 / 86400;

// The bytes dfile_run escaped as \r, \n, \xNN and \\.
std::string Unescaped(const std::string& printed) {
  // Reverses dfile_run's Escaped. A backslash followed by r or n gives CR or LF, and \xNN gives
  // byte NN. After any other character the backslash is dropped, so "\\\\" gives one backslash. A
  // backslash that is the last character is kept as it is.
  std::string bytes;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '\\' || i + 1 == printed.size()) {
      bytes += printed[i];
    } else if (char kind = printed[++i]; kind == 'r') {
      bytes += '\r';
    } else if (kind == 'n') {
      bytes += '\n';
    } else if (kind == 'x') {
      // The two hex digits after the x are read, and `i` is moved past them: "\x01" gives the byte
      // 1.
      bytes += static_cast<char>(std::stoi(printed.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += kind;
    }
  }
  return bytes;
}

// A line of dfile_run's output split at its tabs, each field unescaped.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // dfile_run escapes a tab (0x09, below 0x20) as \x09, so only the separating tabs are left in
  // the line. Fields are unescaped after the split: "box\tA\tB" gives {"box", "A", "B"}.
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(Unescaped(line.substr(start, tab - start)));
  }
  // The field after the last tab, or the whole line when it has no tab.
  fields.push_back(Unescaped(line.substr(start)));
  return fields;
}

struct MessageBoxSeen {
  std::string caption, text;  // CP932
  // The defaulted == compares caption and text. operator<< converts both to UTF-8, so a failed
  // comparison of boxes prints readable text.
  bool operator==(const MessageBoxSeen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MessageBoxSeen& box) {
  return out << text::ToUtf8(box.caption) << ": " << text::ToUtf8(box.text);
}

struct DownloadRun {
  // -1 until ParseRun copies the child's exit code into it.
  int exitCode = -1;
  std::vector<MessageBoxSeen> boxes;
  std::string lastFilePath;
  std::string error;  // the message of an exception that ended DownloadAll
};

// Only three kinds of line are taken. A box needs exactly kind, caption and text. LastFilePath and
// error take their first field, which PrintLine always writes after a tab, even when it is empty.
// Any other line is ignored.
DownloadRun ParseRun(const ProcessResult& result) {
  DownloadRun run;
  run.exitCode = result.exitCode;
  std::istringstream lines(result.output);
  // Box lines come in the order dfile_run's answerer saw the boxes, so `boxes` keeps the order in
  // which they were shown.
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields = Fields(line);
    if (fields[0] == "box" && fields.size() == 3) run.boxes.push_back({fields[1], fields[2]});
    if (fields[0] == "LastFilePath") run.lastFilePath = fields.size() > 1 ? fields[1] : "";
    if (fields[0] == "error") run.error = fields[1];
  }
  return run;
}

// A folder with a copy of dfile_run as its program, and the database it downloads from.
class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    // The error_code form keeps a failed hard link from throwing, so the copy below can be tried
    // instead, for example when the two folders lie on different file systems. copy_file throws if
    // it fails too.
    std::error_code linked;
    // dfile_run takes its folder from where it runs, so each test's copy makes that test's
    // program_ folder the download target.
    std::filesystem::create_hard_link(DFILE_RUN_PATH, program_.File("dfile_run"), linked);
    if (linked) std::filesystem::copy_file(DFILE_RUN_PATH, program_.File("dfile_run"));
  }

  // A file beside the program (CP932 name).
  std::string Local(const std::string& name) const { return program_.Path() + "/" + name; }
  // The log file name is fixed, and the file lies beside the program that DownloadAll runs in.
  std::string LogPath() const { return Local("DownLoadFileLog.txt"); }

  // The messages of the download log, after checking that every line is "yyyy/mm/dd hh:nn:ss message" CR LF
  // with the local date-time of the entry: not before the test began, not after now, never going back.
  std::vector<std::string> LogMessages() const {
    std::string log = ReadFile(LogPath());
    // `latest` is read once, when LogMessages is called. `earliest` starts at the test's start
    // time and then follows each entry's stamp. The stamps are compared as text, which orders
    // fixed-width, zero-padded "yyyy/mm/dd hh:nn:ss" stamps by time.
    std::string earliest = started_, latest = NowText();
    std::vector<std::string> messages;
    // `at = end + 2` steps over the CR LF. A log whose last entry lacks CR LF is reported once,
    // and the entries after it are not read.
    for (std::size_t at = 0, end; at < log.size(); at = end + 2) {
      end = log.find("\r\n", at);
      if (end == std::string::npos) {
        ADD_FAILURE() << "the log does not end in CR LF";
        break;
      }
      std::string line = log.substr(at, end - at), stamp = line.substr(0, 19);
      // The entry must have a blank at position 19. kForm then checks the 19 characters of the
      // stamp: a digit wherever the form has '0', and the same separator wherever it has '/', ' '
      // or ':'.
      bool dated = line.size() >= 20 && line[19] == ' ';
      for (std::size_t i = 0; dated && i < 19; ++i) {
        const char kForm[] = "0000/00/00 00:00:00";
        dated = kForm[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == kForm[i];
      }
      EXPECT_TRUE(dated && earliest <= stamp && stamp <= latest)
          << "log line \"" << text::ToUtf8(line) << "\" written between " << earliest << " and " << latest;
      // The entry runs to its first CR LF, so a lone CR or LF written inside a message shows up
      // here.
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "log line \"" << text::ToUtf8(line) << "\"";
      // An undated entry is kept whole, so the comparison of messages shows it in full.
      messages.push_back(dated ? line.substr(20) : line);
      // From here on, the next entry's stamp must not be earlier than this one.
      if (dated) earliest = stamp;
    }
    return messages;
  }

  // Writes the file in the publishing folder and returns its path.
  std::string Source(const std::string& name, const std::string& bytes) {
    // Files are written into source_, apart from the program folder, so publishing a file does not
    // also leave a current local copy of it.
    std::string path = source_.File(name);
    WriteFile(path, bytes);
    return path;
  }

  // `options` go before the files, such as "--sign" and a private key.
  void Publish(const std::vector<std::string>& paths, const TestDatabase& database,
               const std::vector<std::string>& options = {}) {
    // ZelPublish is given the test database and the server's user. Each caller's options and then
    // its paths are appended.
    std::vector<std::string> command = {ZELPUBLISH_PATH, "--database", database.ConnectionString(), "--user",
                                        testing_support::Server().user};
    // Patches of the fast setting: these tests are about the download, and the default's level would triple their
    // time. Signing the list alone publishes no file, and takes no patch setting.
    if (!paths.empty()) command.push_back("--fast-patch");
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), paths.begin(), paths.end());
    ProcessResult published = RunProcess(command);
    ASSERT_EQ(published.exitCode, 0) << published.errors;
  }

  std::vector<std::string> DriverCommand(const std::string& host, int port, const std::string& database,
                                         const std::string& password, int pauseMilliseconds, int answers) {
    // The arguments in dfile_run's order: HOST PORT DATABASE USER PASSWORD PAUSE_MS ANSWERS. The
    // program is the copy in program_, so its files land in that folder.
    return {program_.File("dfile_run"),       host, std::to_string(port), database, testing_support::Server().user,
            password, std::to_string(pauseMilliseconds), std::to_string(answers)};
  }
  std::vector<std::string> DriverCommand(const TestDatabase& database, int pauseMilliseconds, int answers) {
    // The test database's host, port and path, with the shared server's password.
    return DriverCommand(database.HostName(), database.Port(), database.Path(), testing_support::Server().password,
                         pauseMilliseconds, answers);
  }

  DownloadRun Download(const TestDatabase& database, int answers = 0, int pauseMilliseconds = 200) {
    // Runs dfile_run to its end and parses what it printed. The defaults answer no box and pause
    // 200 ms.
    return ParseRun(RunProcess(DriverCommand(database, pauseMilliseconds, answers)));
  }

  // Only the program, its log and `names` lie in the program's folder.
  void ExpectFolderHolds(std::vector<std::string> names) {
    // The program and its log are always expected. A test that calls this must therefore already
    // have run a download, which writes the log.
    names.push_back("dfile_run");
    names.push_back("DownLoadFileLog.txt");
    // Both lists are sorted, so the order of the names does not matter. They must be equal, so any
    // left-over temporary file or extra file fails the check.
    std::sort(names.begin(), names.end());
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(program_.Path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
  }

  TempDir program_, source_;
  // Initialized when the fixture is built, before any download: no log stamp may be earlier than
  // this.
  std::string started_ = NowText();
};

class DownloadAllTest : public DownloadTest {
 protected:
  // Each test gets a new database on the shared server.
  TestDatabase database_{Attachment::Server};
  std::string table_ = "dsoft";
};

TEST_F(DownloadAllTest, AnEmptyTableLogsTheStartAndTheEndAndGivesNoProgramToStart) {
  // The table is emptied after a row was published, so the table exists but has no rows.
  Publish({Source("a.exe", "abc")}, database_);
  database_.Isql("delete from dsoft;");
  // If the old log were kept, "an old log" would be read as an undated message. LogMessages
  // returns only the start and the end, so the download starts the log afresh.
  WriteFile(LogPath(), "an old log\r\n");
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, kEnd}));
  EXPECT_EQ(run.lastFilePath, "");
  EXPECT_TRUE(run.boxes.empty());
}

TEST_F(DownloadAllTest, ALogThatCannotBeWrittenSaysSoOnceInAnUntitledBoxNamingItAndWhy) {
  Publish({Source("a.exe", "abc")}, database_);
  // A directory at the log's path makes opening the log fail with EISDIR. The file put inside it
  // makes the directory non-empty.
  std::filesystem::create_directory(LogPath());  // a folder where the log belongs
  WriteFile(LogPath() + "/kept", "");
  // One answer for the single box. The run still downloads a.exe, so failing to write the log does
  // not stop the download.
  DownloadRun run = Download(database_, 1);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes, std::vector<MessageBoxSeen>(
                           1, {"", "出力ファイルを開けません\r"_sj + LogPath() + "\r" + std::strerror(EISDIR)}));
  EXPECT_EQ(ReadFile(Local("a.exe")), "abc");
}

TEST_F(DownloadAllTest, FilesThatAreCurrentAreNotDownloaded) {
  // Published from the program's own folder, so every local copy is the published file.
  std::vector<std::string> names = {"a.exe", "b.dll", "c.txt"};
  for (const std::string& name : names) WriteFile(Local(name), "content of " + name);
  // Each row is published from the local copy itself, so every row has the local file's bytes,
  // size and date-time.
  Publish({Local("a.exe"), Local("b.dll"), Local("c.txt")}, database_);
  text::DateTime before = GetFileDateTime(Local("b.dll"));

  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{kStart, Current("a.exe"), Current("b.dll"), Current("c.txt"), kEnd}));
  // LastFilePath is the last row's path even though nothing was downloaded.
  EXPECT_EQ(run.lastFilePath, Local("c.txt"));
  EXPECT_TRUE(run.boxes.empty());
  // b.dll's date-time is unchanged, which shows that a current file is not rewritten.
  EXPECT_EQ(GetFileDateTime(Local("b.dll")), before);
}

TEST_F(DownloadAllTest, AFileThatDiffersOrIsMissingIsDownloadedAndGetsTheRowsDateTime) {
  // Each case changes a local copy that has the published size and date-time. It moves the
  // date-time two seconds either way, changes the size, or deletes the file, and each change must
  // cause a download.
  struct Case {
    const char* what;
    std::function<void(const std::string& local, text::DateTime published)> change;
  } cases[] = {
      {"two seconds older", [](auto& local, auto published) { SetFileDateTime(local, text::DateTime(published.Days() - kTwoSeconds)); }},
      {"two seconds newer", [](auto& local, auto published) { SetFileDateTime(local, text::DateTime(published.Days() + kTwoSeconds)); }},
      {"another size",
       [](auto& local, auto published) {
         WriteFile(local, "shorter");
         SetFileDateTime(local, published);
       }},
      {"deleted", [](auto& local, auto) { std::filesystem::remove(local); }},
  };
  std::string published = Source("x.exe", "the published bytes");
  Publish({published}, database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "the local bytes!!!!" and "the published bytes" are both 19 bytes long. The copy is written
    // again in each case, because the previous case's download replaced it.
    WriteFile(Local("x.exe"), "the local bytes!!!!");  // same size as the published ones
    SetFileDateTime(Local("x.exe"), GetFileDateTime(published));
    c.change(Local("x.exe"), GetFileDateTime(published));

    DownloadRun run = Download(database_);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("x.exe"), kSuccess, kEnd}));
    EXPECT_EQ(run.lastFilePath, Local("x.exe"));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(ReadFile(Local("x.exe")), "the published bytes");
    // The downloaded file takes the row's date-time, which is the source file's date-time, so the
    // next run finds it current.
    EXPECT_EQ(GetFileDateTime(Local("x.exe")), GetFileDateTime(published));
    // No temporary file of the download is left behind.
    ExpectFolderHolds({"x.exe"});
  }
}

TEST_F(DownloadAllTest, StopsAtTheFirstFileThatFailsItsMD5) {
  Publish({Source("a.exe", "first"), Source("b.dll", "second"), Source("c.txt", "third")}, database_);
  // Only b.dll's stored MD5 is changed, so a.exe before it downloads and c.txt after it is never
  // started.
  database_.Isql("update dsoft set \"MD5\" = '00000000000000000000000000000000' where \"ファイル名\" = 'b.dll';");
  DownloadRun run = Download(database_, 1);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{kStart, Starting("a.exe"), kSuccess, Starting("b.dll"), kMD5Failed, kEnd}));
  // The run stopped before the last row, so no path is reported.
  EXPECT_EQ(run.lastFilePath, "");
  EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, kMD5Failed}}));
  // The file whose MD5 failed is not put in place, and its temporary file is removed.
  ExpectFolderHolds({"a.exe"});
}

TEST_F(DownloadAllTest, AFileThatFailsItsMD5LeavesTheOldFileAndIsFetchedAgainNextTime) {
  std::string published = Source("b.dll", "new bytes");
  Publish({published}, database_);
  database_.Isql("update dsoft set \"MD5\" = '00000000000000000000000000000000';");
  WriteFile(Local("b.dll"), "old");
  // Dated ten days before the published file, so the local file is outdated and is fetched on
  // every run.
  SetFileDateTime(Local("b.dll"), text::DateTime(GetFileDateTime(published).Days() - 10));
  text::DateTime old = GetFileDateTime(Local("b.dll"));
  // The second round shows that a failed MD5 check leaves the old file's bytes and date-time as
  // they were, so the next run sees it as outdated again and retries.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    DownloadRun run = Download(database_, 1);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("b.dll"), kMD5Failed, kEnd}));
    EXPECT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(ReadFile(Local("b.dll")), "old");
    EXPECT_EQ(GetFileDateTime(Local("b.dll")), old);
    ExpectFolderHolds({"b.dll"});
  }
}

// Releases signed by the administrator's key, which lies beside the program as "<program>.pub".
class SignedDownloadTest : public DownloadAllTest {
 protected:
  void SetUp() override {
    // "admin" is the installed key. "other" is a second key pair, used to sign rows or lists that
    // the workstation must refuse.
    MakeKey("admin");
    MakeKey("other");
    InstallKey(KeyFile("admin.pub"));
  }
  std::string KeyFile(const std::string& name) { return keys_.File(name); }
  void MakeKey(const std::string& name) {
    ASSERT_EQ(RunProcess({ZELPUBLISH_PATH, "--new-key", keys_.File(name)}).exitCode, 0);
  }
  // The public key file is named after the program, "dfile_run" plus ".pub", and lies beside it.
  void InstallKey(const std::string& publicKey) { WriteFile(Local("dfile_run.pub"), ReadFile(publicKey)); }
  // Rows signed as before the release lists: the workstation checks each row by its own signature. Signing
  // writes the list as well, which is then dropped; the list has tests of its own.
  void PublishSigned(const std::vector<std::string>& paths, const std::string& key = "admin") {
    PublishRelease(paths, key);
    database_.Isql("drop table dsoft_release;");
  }
  // Rows signed and the signed list of the whole table.
  void PublishRelease(const std::vector<std::string>& paths, const std::string& key = "admin") {
    Publish(paths, database_, {"--sign", KeyFile(key + ".key")});
  }
  // The text a row's signature covers, made from the row as isql-fb shows it and from openssl's SHA-256.
  std::string DocumentedReleaseText(const std::string& name, const std::string& bytes) {
    // One LF-terminated line each: a fixed header, the name, the row's date-time, the size in
    // decimal and the SHA-256 in hex. For 3 bytes the size line is "3".
    return "ZelStart release 1\n" + name + "\n" + RowStamp(name) + "\n" + std::to_string(bytes.size()) + "\n" +
           Sha256(bytes) + "\n";
  }
  // The row's "ファイル日時" as isql-fb shows it, to the second.
  std::string RowStamp(const std::string& name) {
    // The first 19 characters of the timestamp cast to text, which leaves out the fractions of a
    // second.
    return database_.Scalar(
        "select substring(cast(\"ファイル日時\" as varchar(24)) from 1 for 19) from dsoft where \"ファイル名\" = '" +
        name + "'");
  }
  std::string Sha256(const std::string& bytes) {
    WriteFile(keys_.File("body"), bytes);
    // `openssl dgst -r` prints the hex digest first, so the first 64 characters are the SHA-256.
    // For MD5 the first 32 are taken.
    return Openssl({"dgst", "-sha256", "-r", keys_.File("body")}).substr(0, 64);
  }
  std::string Md5(const std::string& bytes) {
    WriteFile(keys_.File("body"), bytes);
    return Openssl({"dgst", "-md5", "-r", keys_.File("body")}).substr(0, 32);
  }
  // A local file that is outdated: the download must replace it or leave it exactly as it is.
  void WriteOldFile(const std::string& name) {
    WriteFile(Local(name), "old");
    // A fixed date-time long past, so any row published in the test is newer.
    SetFileDateTime(Local(name), text::EncodeDateTime({2001, 2, 3, 4, 5, 6}));
  }

  // Keys and scratch files lie here, apart from the program folder, so ExpectFolderHolds does not
  // see them.
  TempDir keys_;
};

TEST_F(SignedDownloadTest, AReleaseSignedByZelPublishOrByOpensslDownloads) {
  WriteOldFile("a.exe");
  // PublishSigned drops the release list, so only the row's own signature is checked.
  PublishSigned({Source("a.exe", "signed by ZelPublish")});
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), kSuccess, kEnd}));
  EXPECT_EQ(run.lastFilePath, Local("a.exe"));
  EXPECT_EQ(ReadFile(Local("a.exe")), "signed by ZelPublish");

  // An ed25519 key pair made by openssl alone replaces the installed key, so the second half
  // checks the row format that the documentation gives.
  Openssl({"genpkey", "-algorithm", "ed25519", "-out", keys_.File("theirs.key")});
  Openssl({"pkey", "-in", keys_.File("theirs.key"), "-pubout", "-out", keys_.File("theirs.pub")});
  InstallKey(keys_.File("theirs.pub"));
  const std::string bytes = "signed by openssl, 署名";
  // Published without --sign, so the row has no signature until the update below. The name is
  // UTF-8 here, and the file on disk gets the UTF-8 name as well.
  Publish({Source("ソフト.txt", bytes)}, database_);
  WriteFile(keys_.File("release.txt"), DocumentedReleaseText("ソフト.txt", bytes));
  Openssl({"pkeyutl", "-sign", "-rawin", "-inkey", keys_.File("theirs.key"), "-in", keys_.File("release.txt"), "-out",
           keys_.File("release.sig")});
  // `-A` writes the base64 on a single line, so it fits into one SQL literal.
  const std::string signature = Openssl({"base64", "-A", "-in", keys_.File("release.sig")});
  database_.Isql("update dsoft set signature = '" + signature + "' where \"ファイル名\" = 'ソフト.txt';");
  // With a.exe's row gone, the second run downloads only the row signed by openssl.
  database_.Isql("delete from dsoft where \"ファイル名\" = 'a.exe';");
  run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("ソフト.txt"_sj), kSuccess, kEnd}));
  // LastFilePath and the log carry the name in CP932, while the file is read from disk under its
  // UTF-8 name.
  EXPECT_EQ(run.lastFilePath, text::FromUtf8(Local("ソフト.txt")));
  EXPECT_EQ(ReadFile(Local("ソフト.txt")), bytes);
}

TEST_F(SignedDownloadTest, ARowChangedAfterSigningOrSignedOtherwiseIsRefusedAndTheOldFileStays) {
  // "the release" is 11 bytes, so the case that sets the size to 12 changes only the stored size.
  const std::string bytes = "the release";
  const struct {
    std::string what;
    std::string sql;  // run on the signed row of a.exe
    std::string key = "admin";
  } cases[] = {
      {"bytes changed", "update dsoft set \"ファイル本体\" = 'the relea$e', \"MD5\" = '" + Md5("the relea$e") + "'"},
      {"date-time changed", "update dsoft set \"ファイル日時\" = \"ファイル日時\" + 1"},
      {"size changed in the row", "update dsoft set \"ファイルサイズ\" = 12"},
      {"signed by another key", "", "other"},
      {"empty signature", "update dsoft set signature = ''"},
      {"no signature", "update dsoft set signature = null"},
      {"base64 that is not valid", "update dsoft set signature = 'not base64!'"},
      {"no signature column", "alter table dsoft drop signature"},  // last: publishing signed adds it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an outdated local file and a freshly signed row, so only that case's
    // change is tested.
    WriteOldFile("a.exe");
    PublishSigned({Source("a.exe", bytes)}, c.key);  // replacing the row of the case before
    if (!c.sql.empty()) database_.Isql(c.sql + ";");
    DownloadRun run = Download(database_, 1);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), "署名確認NG"_sj, kEnd}));
    EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, "署名を確認できません\rファイル名=a.exe"_sj}}));
    EXPECT_EQ(run.lastFilePath, "");
    EXPECT_EQ(ReadFile(Local("a.exe")), "old");
    // The refused file is not written, and its temporary file is gone. The installed key stays.
    ExpectFolderHolds({"a.exe", "dfile_run.pub"});
  }
}

// The row and its patch changed together after signing: the patch makes exactly the row's MD5, and the signature
// still refuses the file.
TEST_F(SignedDownloadTest, APatchedFileThatIsNotWhatWasSignedIsRefusedLikeAnyOther) {
  // 1 MiB of random bytes. `forged` differs from them in the few places that ChangedInPlaces
  // writes.
  const std::string before = RandomBytes(1 << 20, 5), forged = ChangedInPlaces(before, "forged");
  PublishSigned({Source("a.exe", before)});
  // A second signed release on top of `before`, so the table holds a patch whose base is `before`.
  PublishSigned({Source("a.exe", ChangedInPlaces(before, "signed"))});
  WriteFile(keys_.File("before"), before);
  WriteFile(keys_.File("forged"), forged);
  // zstd makes a patch from `before` to `forged`. The dsoft_patch row below then replaces the
  // published patch with it.
  ASSERT_EQ(RunProcess({"/usr/bin/zstd", "-q", "--patch-from=" + keys_.File("before"), keys_.File("forged"), "-o",
                        keys_.File("patch")}).exitCode, 0);
  const std::string patch = ReadFile(keys_.File("patch"));
  std::string hex;
  // Each byte as two lowercase hex digits, high nibble first, for the x'...' literal.
  for (unsigned char byte : patch) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
  // The patch row names a.exe, the MD5 of its base and of its result, the patch size and its
  // bytes. The row's MD5 is set to the forged result, so the MD5 check passes.
  database_.Isql("delete from dsoft_patch; insert into dsoft_patch values ('a.exe', '" + Md5(before) + "', '" +
                 Md5(forged) + "', " + std::to_string(patch.size()) + ", x'" + hex + "'); update dsoft set \"MD5\" = '" +
                 Md5(forged) + "';");
  // The local file is `before` and is outdated, so the download builds the file by patching it.
  WriteFile(Local("a.exe"), before);
  SetFileDateTime(Local("a.exe"), text::EncodeDateTime({2001, 2, 3, 4, 5, 6}));
  DownloadRun run = Download(database_, 1);
  // The patch entry gives the patch size and the size of the base file, for example "123/1048576".
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"),
                                                     "差分適用 a.exe "_sj + std::to_string(patch.size()) + "/" +
                                                         std::to_string(before.size()),
                                                     "署名確認NG"_sj, kEnd}));
  EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, "署名を確認できません\rファイル名=a.exe"_sj}}));
  // EXPECT_TRUE over == is used, so a failure does not print a megabyte of bytes.
  EXPECT_TRUE(ReadFile(Local("a.exe")) == before);
  ExpectFolderHolds({"a.exe", "dfile_run.pub"});
}

TEST_F(SignedDownloadTest, ARowRenamedAfterSigningIsRefused) {
  PublishSigned({Source("a.exe", "the release")});
  // The name is part of the signed text, so renaming the row alone breaks the signature.
  database_.Isql("update dsoft set \"ファイル名\" = 'b.exe';");
  DownloadRun run = Download(database_, 1);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("b.exe"), "署名確認NG"_sj, kEnd}));
  EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, "署名を確認できません\rファイル名=b.exe"_sj}}));
  // Neither a.exe nor b.exe is written, since no a.exe existed locally.
  ExpectFolderHolds({"dfile_run.pub"});
}

TEST_F(SignedDownloadTest, AKeyFileThatIsNoKeyStopsTheDownloadWithItsName) {
  WriteOldFile("a.exe");
  PublishSigned({Source("a.exe", "the release")});
  // Plain text, the private key instead of the public one, and an empty file: each is unusable as
  // a key.
  for (const std::string& garbage : {std::string("garbage"), ReadFile(KeyFile("admin.key")), std::string()}) {
    WriteFile(Local("dfile_run.pub"), garbage);
    DownloadRun run = Download(database_);
    // An unusable key is an exception, not a refused row, so the run ends with exit code 3 and
    // shows no box.
    EXPECT_EQ(run.exitCode, 3);
    // `rfind(prefix, 0) == 0` checks that the message begins with the fixed text and the key
    // file's path. Whatever follows is left unchecked.
    EXPECT_EQ(run.error.rfind("公開鍵ファイルが使えません\r"_sj + Local("dfile_run.pub"), 0), 0u) << text::ToUtf8(run.error);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Stopped(run.error)}));
    EXPECT_EQ(ReadFile(Local("a.exe")), "old");
  }
}

// A new key reaches the workstation as a signed row of the key file's name; the rows after it in the same run
// are still checked with the key the run began with.
TEST_F(SignedDownloadTest, ASignedRowReplacesTheKeyForTheNextRun) {
  // The installed key is made outdated, so the key row published below is downloaded.
  SetFileDateTime(Local("dfile_run.pub"), text::EncodeDateTime({2001, 2, 3, 4, 5, 6}));  // outdated
  // The row carries the other key's public key under the key file's name, signed by the admin key.
  const std::string newKey = Source("dfile_run.pub", ReadFile(KeyFile("other.pub")));
  PublishSigned({newKey, Source("a.exe", "signed by the old key")});
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("dfile_run.pub"), kSuccess, Starting("a.exe"),
                                                     kSuccess, kEnd}));
  // The run checked a.exe with the admin key even though it had already replaced the key file.
  EXPECT_EQ(ReadFile(Local("dfile_run.pub")), ReadFile(KeyFile("other.pub")));

  PublishSigned({Source("a.exe", "the release signed by the new key")}, "other");
  // The key row is deleted, so the second run's log holds only a.exe.
  database_.Isql("delete from dsoft where \"ファイル名\" = 'dfile_run.pub';");
  run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), kSuccess, kEnd}));
  EXPECT_EQ(ReadFile(Local("a.exe")), "the release signed by the new key");
}

TEST_F(SignedDownloadTest, AListSignedByOpensslOverTheDocumentedTextIsAcceptedInOrderOnly) {
  Openssl({"genpkey", "-algorithm", "ed25519", "-out", keys_.File("theirs.key")});
  Openssl({"pkey", "-in", keys_.File("theirs.key"), "-pubout", "-out", keys_.File("theirs.pub")});
  InstallKey(keys_.File("theirs.pub"));
  const std::string first = "the first file", second = "二つ目のファイル";
  // ZelPublish makes the rows and the list, signed by openssl's key. The list is then rewritten
  // and signed again by openssl below.
  Publish({Source("ソフト.txt", second), Source("a.exe", first)}, database_, {"--sign", keys_.File("theirs.key")});
  // The list's text as the documentation gives it, from the rows and the list as isql-fb shows them: the entries
  // in the byte order of the names' UTF-8.
  const std::string header = "ZelStart release list 1\n" + database_.Scalar("select \"番号\" from dsoft_release") + "\n" +
                             database_.Scalar("select substring(cast(\"日時\" as varchar(24)) from 1 for 19) from dsoft_release") +
                             "\n";
  std::vector<std::string> lines;
  // An entry is name, size, SHA-256 and row date-time, separated by tabs and ending in LF. "a.exe"
  // comes first because every byte of a multi-byte UTF-8 character is at least 0x80, and 'a' is
  // below that.
  for (const auto& [name, bytes] : {std::pair{std::string("a.exe"), first}, std::pair{std::string("ソフト.txt"), second}}) {
    lines.push_back(name + "\t" + std::to_string(bytes.size()) + "\t" + Sha256(bytes) + "\t" + RowStamp(name) + "\n");
  }
  // Stores "一覧" and its signature by openssl over the documented text.
  auto storeList = [&](const std::string& entries) {
    WriteFile(keys_.File("list.txt"), header + entries);
    Openssl({"pkeyutl", "-sign", "-rawin", "-inkey", keys_.File("theirs.key"), "-in", keys_.File("list.txt"), "-out",
             keys_.File("list.sig")});
    std::string literal = "'";
    for (char c : entries) {
      literal += c == '\t' ? "' || ascii_char(9) || '" : c == '\n' ? "' || ascii_char(10) || '" : std::string(1, c);
    }
    database_.Isql("update dsoft_release set \"一覧\" = " + literal + "', signature = '" +
                   Openssl({"base64", "-A", "-in", keys_.File("list.sig")}) + "';");
  };
  // Signed, but with the entries out of order: the list cannot be read.
  storeList(lines[1] + lines[0]);
  // The signature is valid over the text out of order, so the run is refused because the entries
  // are out of order, not because of the signature.
  const std::string unreadable = "リリース一覧が読めません\rテーブル名=dsoft_release"_sj;
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.error, unreadable) << text::ToUtf8(run.error);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Stopped(unreadable)}));
  // No file was written, so only the installed key lies beside the program.
  ExpectFolderHolds({"dfile_run.pub"});

  storeList(lines[0] + lines[1]);
  run = Download(database_);
  EXPECT_EQ(run.exitCode, 0) << text::ToUtf8(run.error);
  EXPECT_EQ(ReadFile(Local("a.exe")), first);
  EXPECT_EQ(ReadFile(Local("ソフト.txt")), second);
  // The number of the accepted list is written with CR LF. This table's list number is 1.
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "1\r\n");
}

// Two signed releases of a.exe and b.dll, of the same sizes and another date-time each; the workstation has
// accepted the second. Each state is kept in tables of its own, to be put back as anyone with the database
// password could.
class ReleaseListTest : public SignedDownloadTest {
 protected:
  void SetUp() override {
    SignedDownloadTest::SetUp();
    // Both releases have the same sizes, 3 and 7 bytes, and differ only in bytes and date-time. A
    // put-back row can therefore only be told apart by its date-time or its bytes.
    PublishDated({{"a.exe", "one"}, {"b.dll", "bee one"}}, kFirst);
    Keep("first");
    // Each download accepts its list, and the second leaves the accepted number 2.
    ASSERT_EQ(Download(database_).exitCode, 0);
    PublishDated({{"a.exe", "two"}, {"b.dll", "bee two"}}, kSecond);
    Keep("second");
    ASSERT_EQ(Download(database_).exitCode, 0);
    ASSERT_EQ(ReadFile(Local("dfile_run.release")), "2\r\n");
  }

  void PublishDated(const std::vector<std::pair<std::string, std::string>>& files, text::DateTime dated) {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      paths.push_back(Source(name, bytes));
      // The row takes the date-time of the source file, so dating the source dates the row.
      SetFileDateTime(paths.back(), dated);
    }
    PublishRelease(paths);
  }
  void Keep(const std::string& state) {
    // The kept tables repeat dsoft's and dsoft_release's columns in their order, which `select *`
    // needs in both directions. The commit lets the script fill tables it has just created.
    database_.Isql("create table " + state + "_rows (\"No\" integer, \"ファイル名\" varchar(255), \"ファイル日時\" timestamp, "
                   "\"UpLoad日時\" timestamp, \"ファイルサイズ\" integer, \"ファイル本体\" blob sub_type 0, "
                   "\"MD5\" varchar(32), signature varchar(100));\n"
                   "create table " + state + "_list (\"番号\" integer, \"日時\" timestamp, "
                   "\"一覧\" blob sub_type text character set utf8, signature varchar(100));\ncommit;\n"
                   "insert into " + state + "_rows select * from dsoft;\n"
                   "insert into " + state + "_list select * from dsoft_release;\n");
  }
  void PutBack(const std::string& state) {
    // Puts back all rows and the list of a kept state, as anyone with the database password could.
    database_.Isql("delete from dsoft;\ninsert into dsoft select * from " + state + "_rows;\n"
                   "delete from dsoft_release;\ninsert into dsoft_release select * from " + state + "_list;\n");
  }
  // Puts the row of `name` in the kept state in place of the row of that name.
  std::string RowPutBack(const std::string& state, const std::string& name) {
    // Returns the statements without running them, so that a case can run them later.
    return "delete from dsoft where \"ファイル名\" = '" + name + "';\ninsert into dsoft select * from " + state +
           "_rows where \"ファイル名\" = '" + name + "';";
  }

  // The run is refused as a whole: nothing is downloaded or started, the message reaches the window, the log
  // ends with it, and the accepted number stays.
  void ExpectRefused(const std::string& message) {
    // Nothing may change: the second release's files, the number 2, and no new file beside the
    // program.
    DownloadRun run = Download(database_);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.error, message) << text::ToUtf8(run.error);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Stopped(message)}));
    EXPECT_EQ(run.lastFilePath, "");
    EXPECT_EQ(ReadFile(Local("a.exe")), "two");
    EXPECT_EQ(ReadFile(Local("b.dll")), "bee two");
    EXPECT_EQ(ReadFile(Local("dfile_run.release")), "2\r\n");
    ExpectFolderHolds({"a.exe", "b.dll", "dfile_run.pub", "dfile_run.release"});
  }

  // kSecond is later than kFirst, so every row of the second release is newer than the one it
  // replaced.
  const text::DateTime kFirst = text::EncodeDateTime({2020, 1, 2, 3, 4, 6});
  const text::DateTime kSecond = text::EncodeDateTime({2021, 1, 2, 3, 4, 6});
};

TEST_F(ReleaseListTest, ARunIsRefusedWholeWhenTheTableIsNotTheAcceptedRelease) {
  const std::string signatureFails = "リリース一覧の署名を確認できません\rテーブル名=dsoft_release"_sj;
  const std::string noList = "リリース一覧がありません\rテーブル名=dsoft_release\r受け入れた番号=2"_sj;
  // The statements are captured by value, so each case's change still holds them when the loop
  // runs it.
  auto sql = [this](std::string statements) { return [this, statements] { database_.Isql(statements); }; };
  const struct {
    const char* what;
    std::function<void()> change;
    std::string message;
  } cases[] = {
      {"the older release put back, rows and list", [this] { PutBack("first"); },
       "リリース一覧が受け入れたものより古いです\rテーブル名=dsoft_release\r番号=1\r受け入れた番号=2"_sj},
      {"an older signed row put back", sql(RowPutBack("first", "a.exe")),
       "ファイル日時がリリース一覧と異なります\rテーブル名=dsoft\rファイル名=a.exe"_sj},
      {"a file of another release mixed in", sql(RowPutBack("first", "b.dll")),
       "ファイル日時がリリース一覧と異なります\rテーブル名=dsoft\rファイル名=b.dll"_sj},
      {"a row deleted", sql("delete from dsoft where \"ファイル名\" = 'b.dll';"),
       "リリース一覧のファイルに行がありません\rテーブル名=dsoft\rファイル名=b.dll"_sj},
      {"a row added",
       sql("insert into dsoft (\"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\", \"MD5\", signature) "
           "select 'c.txt', \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\", \"MD5\", signature from dsoft "
           "where \"ファイル名\" = 'a.exe';"),
       "リリース一覧にありません\rテーブル名=dsoft\rファイル名=c.txt"_sj},
      {"a second row of a listed name",
       sql("insert into dsoft (\"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\", \"MD5\", signature) "
           "select \"ファイル名\", \"ファイル日時\", \"ファイルサイズ\", \"ファイル本体\", \"MD5\", signature from first_rows "
           "where \"ファイル名\" = 'a.exe';"),
       "リリース一覧にありません\rテーブル名=dsoft\rファイル名=a.exe"_sj},
      {"the list's number raised", sql("update dsoft_release set \"番号\" = 3;"), signatureFails},
      {"the list's entries of the older release",
       sql("update dsoft_release set \"一覧\" = (select \"一覧\" from first_list);"), signatureFails},
      {"a signature that is no base64", sql("update dsoft_release set signature = 'not base64!';"), signatureFails},
      {"a list signed by another key",
       [this] { ASSERT_EQ(RunProcess({ZELPUBLISH_PATH, "--database", database_.ConnectionString(), "--user",
                                      testing_support::Server().user, "--sign", KeyFile("other.key")}).exitCode, 0); },
       signatureFails},
      {"the list deleted", sql("delete from dsoft_release;"), noList},
      {"the list's table dropped", sql("drop table dsoft_release;"), noList},  // last: nothing puts it back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the accepted second release.
    PutBack("second");
    c.change();
    ExpectRefused(c.message);
  }
}

// A workstation that cannot tell which list it accepted takes none, rather than an older one.
TEST_F(ReleaseListTest, AnAcceptedNumberThatCannotBeReadRefusesTheRun) {
  // A third list is published, which the run would accept if the accepted number could be read.
  PublishDated({{"a.exe", "three"}}, kSecond);
  // "2x" is not a number followed by CR LF, so the run is refused rather than taken as accepting
  // list 2 or none.
  WriteFile(Local("dfile_run.release"), "2x");
  const std::string message = "受け入れたリリース一覧の番号が読めません\r"_sj + Local("dfile_run.release");
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.error, message) << text::ToUtf8(run.error);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Stopped(message)}));
  EXPECT_EQ(ReadFile(Local("a.exe")), "two");
  // The unreadable file is left as it is.
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "2x");
}

TEST_F(ReleaseListTest, ARefusedTableIsAcceptedOnceThePublisherSignsANewList) {
  database_.Isql("delete from dsoft where \"ファイル名\" = 'b.dll';");
  ExpectRefused("リリース一覧のファイルに行がありません\rテーブル名=dsoft\rファイル名=b.dll"_sj);
  // Signing with no files writes a new list, number 3, over the rows as they stand, which now hold
  // only a.exe.
  Publish({}, database_, {"--sign", KeyFile("admin.key")});
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0) << text::ToUtf8(run.error);
  // a.exe already has the second release's bytes and date-time, so nothing is downloaded.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Current("a.exe"), kEnd}));
  EXPECT_EQ(run.lastFilePath, Local("a.exe"));
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "3\r\n");
}

// A validly signed row of another release that has the listed name, size and date-time: only its bytes differ,
// and the downloaded file is refused as a failed MD5 is.
TEST_F(ReleaseListTest, AFileWhoseBytesAreNotItsEntrysIsRefusedAndNotPutInPlace) {
  // A third release of a.exe: "uno" has the same size as "two" and the same date-time, kSecond,
  // with its own valid signature.
  PublishDated({{"a.exe", "uno"}}, kSecond);
  Keep("third");
  PutBack("second");
  // The second release's a.exe row takes the third release's bytes, MD5 and signature. Name, size
  // and date-time still match the list's entry, and only the SHA-256 of the bytes differs.
  database_.Isql("update dsoft set \"ファイル本体\" = (select \"ファイル本体\" from third_rows where \"ファイル名\" = 'a.exe'), "
                 "\"MD5\" = (select \"MD5\" from third_rows where \"ファイル名\" = 'a.exe'), "
                 "signature = (select signature from third_rows where \"ファイル名\" = 'a.exe') "
                 "where \"ファイル名\" = 'a.exe';");
  // With no local a.exe, the row must be downloaded, so its bytes are checked.
  std::filesystem::remove(Local("a.exe"));  // a workstation that lacks it
  const std::string refusal = "ファイル本体がリリース一覧と異なります\rテーブル名=dsoft\rファイル名=a.exe"_sj;
  DownloadRun run = Download(database_, 1);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), OnOneLine(refusal), kEnd}));
  EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, refusal}}));
  EXPECT_EQ(run.lastFilePath, "");
  // The refused run does not advance the accepted number.
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "2\r\n");
  // The downloaded bytes were not put in place: a.exe stays absent.
  ExpectFolderHolds({"b.dll", "dfile_run.pub", "dfile_run.release"});
}

TEST_F(DownloadAllTest, WhatLiesAtTheTemporaryPathIsReplacedNotWrittenThrough) {
  std::string outside = Source("outside.txt", "not to be touched");
  // A symbolic link at the temporary path, pointing at a file outside the program folder.
  std::filesystem::create_symlink(outside, Local("x.exe") + kTemporarySuffix);
  Publish({Source("x.exe", "published")}, database_);
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("x.exe"), kSuccess, kEnd}));
  // The link's target keeps its bytes, and the folder check shows that the link itself is gone.
  EXPECT_EQ(ReadFile(outside), "not to be touched");
  EXPECT_EQ(ReadFile(Local("x.exe")), "published");
  ExpectFolderHolds({"x.exe"});
}

TEST_F(DownloadAllTest, ARowWithoutMD5FailsTheCheck) {
  Publish({Source("a.exe", "abc")}, database_);
  // Both a null and an empty MD5 must fail the check, with one box each.
  for (const char* md5 : {"null", "''"}) {
    SCOPED_TRACE(md5);
    database_.Isql(std::string("update dsoft set \"MD5\" = ") + md5 + ";");
    DownloadRun run = Download(database_, 1);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), kMD5Failed, kEnd}));
    EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, kMD5Failed}}));
    EXPECT_EQ(run.lastFilePath, "");
    ExpectFolderHolds({});
  }
}

TEST_F(DownloadAllTest, ANameThatIsNoCp932TextIsRefusedAsFarAsItCanBeShown) {
  struct Case {
    const char* what;
    std::string sql;    // the name as an SQL expression
    std::string shown;  // CP932
  } cases[] = {
      {"Hangul", "'\xED\x95\x9C.txt'", "?.txt"},
      {"outside the basic plane", "'\xF0\xA0\xAE\xB7.exe'", "?.exe"},
      {"bytes of no text", "'ファイル' || x'FFFEFD' || '.txt'", "ファイル???.txt"_sj},
  };
  Publish({Source("a.exe", "abc")}, database_);
  // A column without a character set holds bytes that are no UTF-8.
  database_.Isql("alter table dsoft add \"raw\" varchar(255) character set none;\ncommit;\n"
                 "alter table dsoft drop \"ファイル名\";\nalter table dsoft alter \"raw\" to \"ファイル名\";\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database_.Isql("update dsoft set \"ファイル名\" = " + c.sql + ";");
    // Characters that CP932 cannot show appear as '?' in the message.
    const std::string refusal = "ダウンロードできないファイル名です\rテーブル名=dsoft\rファイル名="_sj + c.shown;
    DownloadRun run = Download(database_, 1);
    // The name is refused before its download starts, so the log has no Starting entry.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, OnOneLine(refusal), kEnd}));
    EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, refusal}}));
    EXPECT_EQ(run.lastFilePath, "");
    ExpectFolderHolds({});
  }
}

TEST_F(DownloadAllTest, ARowWithoutAValueOrWithANegativeSizeIsRefusedNamingTheColumn) {
  struct Case {
    // `examined` decides whether a Starting entry comes before the refusal: a missing body is
    // found only once the row's download has begun.
    const char* sql;    // spoils the row of a.exe
    bool examined;      // the freshness check finds the fault; else the download of the row does
    std::string shown;  // the file name of the message
    std::string fault;
    std::string column;
  } cases[] = {
      {"\"ファイル名\" = null", true, "", "列の値がありません"_sj, "ファイル名"_sj},
      {"\"ファイル日時\" = null", true, "a.exe", "列の値がありません"_sj, "ファイル日時"_sj},
      {"\"ファイルサイズ\" = null", true, "a.exe", "列の値がありません"_sj, "ファイルサイズ"_sj},
      {"\"ファイルサイズ\" = -3", true, "a.exe", "列の値が負です"_sj, "ファイルサイズ"_sj},
      {"\"ファイル本体\" = null", false, "a.exe", "列の値がありません"_sj, "ファイル本体"_sj},
  };
  Publish({Source("a.exe", "abc")}, database_);
  // Lets the first case store a null name. A null name is shown as empty in the message.
  database_.Isql("alter table dsoft alter \"ファイル名\" drop not null;");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Each case starts from an empty table and one freshly published row.
    database_.Isql("delete from dsoft;");
    Publish({Source("a.exe", "abc")}, database_);
    database_.Isql(std::string("update dsoft set ") + c.sql + ";");
    const std::string refusal =
        c.fault + "\rテーブル名=dsoft\rファイル名="_sj + c.shown + "\r列名="_sj + c.column;
    DownloadRun run = Download(database_, 1);
    std::vector<std::string> expected = {kStart, OnOneLine(refusal), kEnd};
    if (!c.examined) expected.insert(expected.begin() + 1, Starting("a.exe"));
    EXPECT_EQ(LogMessages(), expected);
    EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, refusal}}));
    EXPECT_EQ(run.lastFilePath, "");
    ExpectFolderHolds({});
  }
}

TEST_F(DownloadAllTest, EachRowIsCheckedAndWrittenByItselfWhateverItsName) {
  Publish({Source("dup.txt", "the first row"), Source("other.txt", "the second row")}, database_);
  // Both rows are named dup.txt, and the first has no body.
  database_.Isql("update dsoft set \"ファイル名\" = 'dup.txt', \"ファイル本体\" = null where \"ファイル名\" = 'dup.txt';\n"
                 "update dsoft set \"ファイル名\" = 'dup.txt' where \"ファイル名\" = 'other.txt';");
  const std::string refusal = "列の値がありません\rテーブル名=dsoft\rファイル名=dup.txt\r列名=ファイル本体"_sj;
  DownloadRun run = Download(database_, 1);
  // The first dup.txt row is refused, and the run ends there, so the second row is never started.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("dup.txt"), OnOneLine(refusal), kEnd}));
  EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, refusal}}));
  ExpectFolderHolds({});
}

TEST_F(DownloadAllTest, AMissingColumnEndsTheLogWithTheError) {
  Publish({Source("a.exe", "abc")}, database_);
  // A missing column raises an exception, which stops the whole run with exit code 3 rather than
  // refusing one row.
  database_.Isql("alter table dsoft drop \"MD5\";");
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(text::ToUtf8(run.error).find("MD5"), std::string::npos) << text::ToUtf8(run.error);
  // The column is read only after the row's download has started, which is why the Starting entry
  // comes before the stop.
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("a.exe"), Stopped(run.error)}));
  ExpectFolderHolds({});
}

TEST_F(DownloadAllTest, WhatAKilledRunLeftHalfWrittenGoesAlsoWhenTheFileIsCurrent) {
  WriteFile(Local("a.exe"), "current");
  Publish({Local("a.exe")}, database_);
  // A temporary file in the form without a pid, as a killed run might leave. It is removed even
  // though a.exe is current.
  WriteFile(Local("a.exe") + kTemporarySuffix, "half");
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Current("a.exe"), kEnd}));
  ExpectFolderHolds({"a.exe"});
}

TEST_F(DownloadAllTest, TheTemporaryFilesOfEndedProcessesGoAndThoseOfRunningOnesStay) {
  // A child that exits at once and is waited for, so its pid names a process that has ended.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  // The test's own pid belongs to a running process, so that temporary file must stay.
  const std::string running = "b.dll." + std::to_string(getpid()) + kTemporarySuffix;
  WriteFile(Local("a.exe"), "current");
  Publish({Local("a.exe")}, database_);
  WriteFile(TemporaryOf(Local("a.exe"), ended), "half");
  // A temporary file is removed by its pid alone, even for a name that no longer has a row.
  WriteFile(TemporaryOf(Local("gone.txt"), ended), "of a row no longer published");
  WriteFile(Local(running), "being written");
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Current("a.exe"), kEnd}));
  ExpectFolderHolds({"a.exe", running});
}

TEST_F(DownloadAllTest, FilesLandBesideTheProgramAndProgramsAreExecutable) {
  // The umask 022 holds for the run, so new files come out as 0755 and 0644.
  testing_support::UmaskGuard mask(022);
  WriteFile(Local("kept.bin"), "old");
  // An existing file keeps its mode when it is replaced, including bits that the umask would clear
  // on a new file.
  chmod(Local("kept.bin").c_str(), 0775);  // kept whatever the umask takes away from new files
  // The literal is split after "\x7F" because a hex escape takes every hex digit that follows, and
  // 'E' is one. The bytes total 7.
  Publish({Source("kept.bin", "new"), Source("a.exe", std::string("\x7F" "ELF\2\1\1", 7)),
           Source("run.sh", "#!/bin/sh\nexit 0\n"), Source("data.txt", "plain")},
          database_);
  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0);
  // The last row published, whatever its kind.
  EXPECT_EQ(run.lastFilePath, Local("data.txt"));
  EXPECT_EQ(ReadFile(Local("a.exe")), std::string("\x7F" "ELF\2\1\1", 7));
  EXPECT_EQ(Mode(Local("kept.bin")), 0775u);
  // a.exe starts with ELF bytes and run.sh with "#!", and both get execute bits. The plain text
  // file does not.
  EXPECT_EQ(Mode(Local("a.exe")), 0755u & ~Umask());
  EXPECT_EQ(Mode(Local("run.sh")), 0755u & ~Umask());
  EXPECT_EQ(Mode(Local("data.txt")), 0644u & ~Umask());
  ExpectFolderHolds({"kept.bin", "a.exe", "run.sh", "data.txt"});
}

TEST_F(DownloadAllTest, TwoRowsOfTheSameNameEachWriteTheirOwnBytes) {
  Publish({Source("dup.txt", "the first row"), Source("other.txt", "the second row, longer")}, database_);
  // The second row, renamed to dup.txt, is longer than the first, so after the first row's
  // download the file's size differs from it, and it is downloaded too.
  database_.Isql("update dsoft set \"ファイル名\" = 'dup.txt' where \"ファイル名\" = 'other.txt';");
  DownloadRun run = Download(database_);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("dup.txt"), kSuccess,
                                                              Starting("dup.txt"), kSuccess, kEnd}));
  // Each row was written in turn, so the last row's bytes are left.
  EXPECT_EQ(ReadFile(Local("dup.txt")), "the second row, longer");
  EXPECT_EQ(run.lastFilePath, Local("dup.txt"));
}

TEST_F(DownloadAllTest, RefusesANameThatWouldLeaveTheFolder) {
  struct Case {
    const char* sql;   // the name as an SQL expression
    std::string name;  // as the message shows it
  } cases[] = {
      {"'../escape.txt'", "../escape.txt"},
      {"'sub/escape.txt'", "sub/escape.txt"},
      {"'..\\escape.txt'", "..\\escape.txt"},
      {"'/tmp/escape.txt'", "/tmp/escape.txt"},
      {"'C:escape.txt'", "C:escape.txt"},
      {"'C:\\escape.txt'", "C:\\escape.txt"},
      {"'..'", ".."},
      {"'.'", "."},
      {"''", ""},
      {"'a' || ascii_char(1) || 'b.txt'", "a\x01" "b.txt"},
      {"'a' || ascii_char(10) || 'b.txt'", "a\nb.txt"},
  };
  Publish({Source("a.exe", "abc")}, database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    database_.Isql(std::string("update dsoft set \"ファイル名\" = ") + c.sql + ";");
    // The message shows the name as stored. The box keeps control bytes such as LF, while the log
    // entry flattens them.
    const std::string refusal = "ダウンロードできないファイル名です\rテーブル名=dsoft\rファイル名="_sj + c.name;
    DownloadRun run = Download(database_, 1);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, OnOneLine(refusal), kEnd}));
    EXPECT_EQ(run.boxes, (std::vector<MessageBoxSeen>{{"エラー"_sj, refusal}}));
    EXPECT_EQ(run.lastFilePath, "");
    ExpectFolderHolds({});
  }
  // Beyond the empty folder check, nothing appeared above the program folder or at the absolute
  // path.
  EXPECT_FALSE(std::filesystem::exists(program_.Path() + "/../escape.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.txt"));
}

TEST_F(DownloadAllTest, NamesWithQuotesAndBangsReachTheServerUnchanged) {
  // ソ ends in the byte of a backslash, which is no separator inside the character.
  for (std::string name : {"it's.txt"_sj, "bang!.txt"_sj, "ソ'!\".txt"_sj}) {
    SCOPED_TRACE(text::ToUtf8(name));
    // A new database for each name, so rows of earlier names are not downloaded again.
    TestDatabase database(Attachment::Server);
    // Source and ReadFile take UTF-8 paths, while the log and LastFilePath give the name in CP932.
    Publish({Source(text::ToUtf8(name), "bytes of " + name)}, database);
    DownloadRun run = Download(database);
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting(name), kSuccess, kEnd}));
    EXPECT_EQ(run.lastFilePath, Local(name));
    EXPECT_EQ(ReadFile(text::ToUtf8(Local(name))), "bytes of " + name);
    // Removed so the next name's run starts from a folder without it.
    std::filesystem::remove(text::ToUtf8(Local(name)));
  }
}

TEST_F(DownloadAllTest, ARunKilledInTheMiddleLeavesTheOldFileAndTheNextRunTheNewOne) {
  // 200 MiB (209715200 bytes), large enough that the run can be caught while the file is half
  // written.
  std::string published = Source("big.bin", RandomBytes(200 << 20, 1));
  Publish({published}, database_);
  WriteFile(Local("big.bin"), "old");
  SetFileDateTime(Local("big.bin"), text::DateTime(GetFileDateTime(published).Days() - 10));
  text::DateTime old = GetFileDateTime(Local("big.bin"));
  {
    // No pause, and no box is answered. The temporary path carries this child's pid.
    ChildProcess killed(DriverCommand(database_, 0, 0));
    std::string partial = TemporaryOf(Local("big.bin"), killed.Pid());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (killed.Running() && std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(partial) && std::filesystem::file_size(partial) > (20 << 20))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If the run had already ended, killing it would show nothing.
    ASSERT_TRUE(killed.Running()) << "the download ended before it could be killed";
    killed.Kill(SIGKILL);
    EXPECT_EQ(killed.Wait().signal, SIGKILL);
  }
  // A killed run leaves the old file's bytes and date-time as they were.
  EXPECT_EQ(ReadFile(Local("big.bin")), "old");
  EXPECT_EQ(GetFileDateTime(Local("big.bin")), old);

  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("big.bin"), kSuccess, kEnd}));
  EXPECT_TRUE(ReadFile(Local("big.bin")) == ReadFile(published));
  EXPECT_EQ(GetFileDateTime(Local("big.bin")), GetFileDateTime(published));
  // The next run also removes the temporary file of the killed process, whose pid has ended.
  ExpectFolderHolds({"big.bin"});
}

// A server of its own, since this test stops it: scripts/with-firebird runs until the flag file goes.
class PrivateServer {
 public:
  PrivateServer()
      : keepRunning_(folder_.File("running")),
        started_({WITH_FIREBIRD_PATH, "/bin/bash", "-c",
                  "printf '%s\\n' \"$ZEL_FB_PORT\" \"$ZEL_FB_ROOT\" \"$ISC_PASSWORD\" >\"$1.part\" && mv \"$1.part\" "
                  "\"$1\" && while [ -e \"$2\" ]; do sleep 0.1; done",
                  "bash", folder_.File("server"), keepRunning_}) {
    // The flag file that keeps the server running. The destructor removes it.
    WriteFile(keepRunning_, "");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Waits up to a minute for the settings file, and stops waiting early if the script has
    // already ended.
    while (!std::filesystem::exists(folder_.File("server")) && started_.Running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream settings(ReadFile(folder_.File("server")));
    // Port, root folder and password, separated by whitespace. An empty root means no settings
    // were read.
    settings >> port_ >> root_ >> password_;
    if (root_.empty()) throw std::runtime_error("the private server did not start");
  }
  ~PrivateServer() {
    // Removing the flag ends the script's loop, and Wait then collects the script.
    std::filesystem::remove(keepRunning_);
    started_.Wait();
  }

  int Port() const { return port_; }
  const std::string& Password() const { return password_; }
  std::string Database() const { return root_ + "/stopped.fdb"; }
  // The host/port:path form of a Firebird connection string.
  std::string ConnectionString() const { return "127.0.0.1/" + std::to_string(port_) + ":" + Database(); }

  void CreateDatabase() {
    WriteFile(folder_.File("create.sql"), "create database '" + ConnectionString() + "' user 'SYSDBA' password '" +
                                              password_ + "' default character set UTF8;\n");
    // The script's path is passed as $0, so no quoting of it is needed inside the command text.
    ProcessResult created = RunProcess({"/bin/sh", "-c", "isql-fb -q -i \"$0\"", folder_.File("create.sql")});
    if (created.exitCode != 0) throw std::runtime_error("cannot create " + Database() + ": " + created.output);
  }

  // Ends the server process (found by its port), as a shutdown does, killing it if it lingers.
  void Stop() {
    // ss lists the listening TCP sockets on the port with their processes, and the first pid is
    // taken from them.
    ProcessResult listening =
        RunProcess({"/bin/sh", "-c", "ss -Hltnp \"sport = :$0\" | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2",
                    std::to_string(port_)});
    pid_t pid = std::atoi(listening.output.c_str());
    ASSERT_GT(pid, 0) << "no server listens on " << port_;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // kill with signal 0 only checks that the process still exists. SIGTERM is given up to ten
    // seconds before SIGKILL is sent.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
  }

 private:
  // folder_ is declared before keepRunning_ and started_, so it exists when their initializers use
  // it.
  TempDir folder_;
  std::string keepRunning_;
  ChildProcess started_;
  int port_ = 0;
  std::string root_, password_;
};

// Waits until the download's temporary file has grown past `size` bytes; false when the run ended first.
bool WaitForPartialDownload(ChildProcess& run, const std::string& partial, std::uintmax_t size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (run.Running() && std::chrono::steady_clock::now() < deadline) {
    std::error_code missing;
    // The error_code form of file_size returns the largest uintmax_t when the file is missing,
    // which is above any `size`. The `!missing` check keeps that from counting as grown.
    if (std::filesystem::file_size(partial, missing) > size && !missing) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(DownloadTest, AServerStoppedInTheMiddleRaisesTheErrorAndLeavesTheTarget) {
  // Stopping this server does not disturb the shared server that the other tests use.
  PrivateServer server;
  server.CreateDatabase();
  std::string published = Source("big.bin", RandomBytes(200 << 20, 2));
  ProcessResult stored = RunProcess({ZELPUBLISH_PATH, "--database", server.ConnectionString(), "--user", "SYSDBA",
                                     "--password", server.Password(), published});
  ASSERT_EQ(stored.exitCode, 0) << stored.errors;
  WriteFile(Local("big.bin"), "old");
  text::DateTime old = GetFileDateTime(Local("big.bin"));

  // Connects straight to the private server with its password, with no pause and no answered box.
  ChildProcess running(DriverCommand("127.0.0.1", server.Port(), server.Database(), server.Password(), 0, 0));
  ASSERT_TRUE(WaitForPartialDownload(running, TemporaryOf(Local("big.bin"), running.Pid()), 20 << 20));
  // Held while the server stops, so that the download cannot finish first on a busy machine.
  running.Kill(SIGSTOP);
  server.Stop();
  running.Kill(SIGCONT);
  DownloadRun run = ParseRun(running.Wait());
  // The lost connection is an exception, so the run ends with exit code 3 and a message.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.error, "");
  // LastFilePath is already set to the row being downloaded when the error comes.
  EXPECT_EQ(run.lastFilePath, Local("big.bin"));
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{kStart, Starting("big.bin"), Stopped(run.error)}));
  EXPECT_EQ(ReadFile(Local("big.bin")), "old");
  EXPECT_EQ(GetFileDateTime(Local("big.bin")), old);
  // The run removes its own temporary file after the error, and the old file stays as it was.
  ExpectFolderHolds({"big.bin"});
}

TEST_F(DownloadAllTest, ARunKilledWhileItAppliesAPatchLeavesTheOldFileAndTheNextRunNoStrayFile) {
  const std::string before = RandomBytes(100 << 20, 4);
  // Publishing the changed version after `before` gives the row a patch whose base is `before`.
  Publish({Source("big.bin", before)}, database_);
  const std::string published = Source("big.bin", ChangedInPlaces(before, "the release"));
  Publish({published}, database_);
  // The local file holds `before` and is outdated, so the download applies the patch to it.
  WriteFile(Local("big.bin"), before);
  SetFileDateTime(Local("big.bin"), text::DateTime(GetFileDateTime(published).Days() - 10));
  {
    ChildProcess killed(DriverCommand(database_, 0, 0));
    // The result is made at its full size before the patch is applied into it.
    ASSERT_TRUE(WaitForPartialDownload(killed, TemporaryOf(Local("big.bin"), killed.Pid()), 0))
        << "the patch was applied before the run could be killed";
    killed.Kill(SIGKILL);
    EXPECT_EQ(killed.Wait().signal, SIGKILL);
  }
  // A run killed while patching leaves the old file's bytes.
  EXPECT_TRUE(ReadFile(Local("big.bin")) == before);

  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> log = LogMessages();
  // Start, Starting, the patch entry, success and end: the patch is applied again from the old
  // file.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(log[2].starts_with("差分適用 big.bin "_sj)) << text::ToUtf8(log[2]);
  EXPECT_EQ(log[3], kSuccess);
  EXPECT_TRUE(ReadFile(Local("big.bin")) == ReadFile(published));
  ExpectFolderHolds({"big.bin"});
}

// The number is written whole, and only once every file of its list is in place.
TEST_F(ReleaseListTest, ARunKilledInTheMiddleKeepsTheNumberOfTheFilesOnDisk) {
  const std::string bytes = RandomBytes(200 << 20, 3);
  // A third list is published, with one new file, big.bin, of 200 MiB.
  PublishDated({{"big.bin", bytes}}, kSecond);
  {
    ChildProcess killed(DriverCommand(database_, 0, 0));
    ASSERT_TRUE(WaitForPartialDownload(killed, TemporaryOf(Local("big.bin"), killed.Pid()), 20 << 20));
    killed.Kill(SIGKILL);
    EXPECT_EQ(killed.Wait().signal, SIGKILL);
  }
  // The number is still 2, because the run was killed before every file of list 3 was in place.
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "2\r\n");
  // The file that was half written was not put in place.
  EXPECT_FALSE(std::filesystem::exists(Local("big.bin")));

  DownloadRun run = Download(database_);
  EXPECT_EQ(run.exitCode, 0) << text::ToUtf8(run.error);
  EXPECT_TRUE(ReadFile(Local("big.bin")) == bytes);
  // Once big.bin is in place, the run writes the number 3.
  EXPECT_EQ(ReadFile(Local("dfile_run.release")), "3\r\n");
  ExpectFolderHolds({"a.exe", "b.dll", "big.bin", "dfile_run.pub", "dfile_run.release"});
}

}  // namespace
