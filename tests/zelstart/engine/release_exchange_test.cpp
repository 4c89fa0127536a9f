// A release the other system's ZelPublish published, signed and with its patches, is downloaded and verified here:
// the Windows programs and the Linux ones share "dsoft", its patches, the release list and the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/temp_dir.h"
#include "zelstart/engine/download.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The other system's ZelPublish, as the command that starts it (OTHER_ZELPUBLISH, parts split at '|'), and a file
// of this test as that program names it. Windows' ZelPublish runs under Wine, where Z: is the Linux root; Linux's
// takes the Windows test's paths as the Linux paths they are, which starting it gives.
std::vector<std::string> OtherZelPublish(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  std::istringstream parts(OTHER_ZELPUBLISH);
  for (std::string part; std::getline(parts, part, '|');) command.push_back(part);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}
#ifdef _WIN32
std::string AsTheOtherNamesIt(const std::string& path) { return path; }
#else
std::string AsTheOtherNamesIt(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}
#endif

class ReleaseExchangeTest : public ::testing::Test {
 protected:
  ReleaseExchangeTest() {
    PrepareDownloadConnection(connection_);
    database_.Configure(connection_);
    connection_.Connect();
    download_.SetMode(1);
    download_.PauseMilliseconds = 0;
  }
  ~ReleaseExchangeTest() override {
    connection_.Disconnect();
    for (const char* name : {"a.exe", "DownLoadFileLog.txt"}) fs::remove(testing_support::Utf8Path(Local(name)));
    // The key, and the number of the last release list accepted, which a later run would hold against its own.
    for (const char* extension : {".pub", ".release"}) {
      fs::remove(testing_support::Utf8Path(text::ToUtf8(os::ChangeFileExt(os::ProgramFilePath(), extension))));
    }
  }

  // Publishes through the other system's ZelPublish; fails the test when it fails.
  void Publish(const std::vector<std::string>& arguments) {
    std::vector<std::string> full = {"--database", database_.ConnectionString(), "--user",
                                     testing_support::Server().user, "--password", testing_support::Server().password};
    full.insert(full.end(), arguments.begin(), arguments.end());
    const testing_support::ProcessResult published = testing_support::RunProcess(OtherZelPublish(full));
    ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
  }
  std::string Local(const std::string& name) const { return text::ToUtf8(download_.LocalFolder()) + name; }
  // Where the download reads the key that signed releases are checked with.
  static std::string ReleaseKey() { return os::ChangeFileExt(os::ProgramFilePath(), ".pub"); }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(Local("DownLoadFileLog.txt")));
    for (std::string line; std::getline(log, line, '\n');) lines.push_back(line);
    return lines;
  }

  testing_support::TestDatabase database_{testing_support::Attachment::Server};
  testing_support::TempDir sources_;
  db::Connection connection_;
  testing_support::RecordedEvents events_;
  DownloadEngine download_{connection_, events_};
};

TEST_F(ReleaseExchangeTest, ASignedReleaseAndItsPatchFromTheOtherSystemAreTakenAndVerified) {
  const testing_support::ProcessResult made =
      testing_support::RunProcess(OtherZelPublish({"--new-key", AsTheOtherNamesIt(sources_.File("admin"))}));
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  WriteFile(text::ToUtf8(ReleaseKey()), ReadFile(sources_.File("admin.pub")));
  const std::string program = sources_.File("a.exe");
  const std::string first = testing_support::RandomBytes(1 << 20, 1);
  std::string second = first;
  second.replace(1000, 5, "ZelSt");
  second += "one more piece";

  for (const std::string& version : {first, second}) {
    SCOPED_TRACE(version.size());
    WriteFile(program, version);
    Publish({"--sign", AsTheOtherNamesIt(sources_.File("admin.key")), AsTheOtherNamesIt(program)});
    download_.DownloadAll();
    EXPECT_TRUE(events_.errors.empty()) << text::ToUtf8(events_.errors.empty() ? "" : events_.errors[0]);
    EXPECT_TRUE(ReadFile(Local("a.exe")) == version);
  }
  // The second version came as a patch from the first.
  const std::vector<std::string> log = LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("差分適用 a.exe "_sj) != std::string::npos;
  })) << text::ToUtf8(ReadFile(Local("DownLoadFileLog.txt")));
}

}  // namespace
