// ZelPublish against the test server: the table it creates, the rows it stores and lists, its errors.
#include "zelpublish/publish.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/text/datetime.h"
#include "platform/text/exception.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"
#include "zelstart/dfile.h"

using testing_support::Attachment;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TestDatabase;
using testing_support::WriteFile;

namespace {

ProcessResult ZelPublish(const TestDatabase& database, std::vector<std::string> arguments) {
  std::vector<std::string> command = {ZELPUBLISH_PATH, "--database", database.ConnectionString(), "--user",
                                      testing_support::Server().user};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProcess(command);
}

// The line --list prints for a file, from the project's own functions.
std::string ListLine(const std::string& path, const std::string& name, const std::string& md5) {
  text::DateTimeParts p = text::DecodeDateTime(GetFileDateTime(path));
  return text::FormatRaw("%s\t%04d/%02d/%02d %02d:%02d:%02d\t%d\t%s\n", name.c_str(), p.year, p.month, p.day,
                         p.hour, p.minute, p.second, GetFileSizeBytes(path), md5.c_str());
}

}  // namespace

TEST(ParseDatabaseTarget, SplitsHostPortAndPath) {
  struct Case {
    const char* connection;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"127.0.0.1/3051:/data/a.fdb", "127.0.0.1", 3051, "/data/a.fdb"},
      {"server:/data/a.fdb", "server", 0, "/data/a.fdb"},
      {"/data/a.fdb", "", 0, "/data/a.fdb"},
  };
  for (const Case& c : cases) {
    publish::DatabaseTarget target = publish::ParseDatabaseTarget(c.connection);
    EXPECT_EQ(target.hostName, c.host) << c.connection;
    EXPECT_EQ(target.port, c.port) << c.connection;
    EXPECT_EQ(target.database, c.path) << c.connection;
  }
  EXPECT_THROW(publish::ParseDatabaseTarget("server/x:/data/a.fdb"), text::Exception);
}

class ZelPublishTest : public ::testing::Test {
 protected:
  testing_support::TempDir files;
};

TEST_F(ZelPublishTest, CreatesTheTableAndStoresEachFileAsARow) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  std::string japanese = files.File("ソフト.txt");
  WriteFile(japanese, "message digest");
  ProcessResult published =
      ZelPublish(database, {"--password", testing_support::Server().password, files.File("a.exe"), japanese});
  ASSERT_EQ(published.exitCode, 0) << published.errors;

  ProcessResult listed = ZelPublish(database, {"--list"});  // the password from ISC_PASSWORD
  ASSERT_EQ(listed.exitCode, 0) << listed.errors;
  EXPECT_EQ(listed.output, ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72") +
                               ListLine(text::FromUtf8(japanese), "ソフト.txt", "f96b697d7cb7938d525a2f31aaf161d0"));
  EXPECT_EQ(database.Scalar(
                "select cast(list(\"No\", ',') as varchar(100)) from (select \"No\" from dsoft order by \"No\")"), "1,2");
  EXPECT_EQ(database.Scalar("select cast(\"ファイル本体\" as varchar(20) character set octets) from dsoft "
                            "where \"ファイル名\" = 'ソフト.txt'"),
            "6D65737361676520646967657374");  // "message digest"
  EXPECT_EQ(database.Scalar("select count(*) from dsoft where \"UpLoad日時\" > current_timestamp - 1"), "2");
}

TEST_F(ZelPublishTest, ReplacesTheRowOfTheSameName) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "first");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  EXPECT_EQ(ZelPublish(database, {"--list"}).output,
            ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(ZelPublishTest, StoresNothingWhenOneFileFails) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  WriteFile(files.File("b.exe"), "new");
  ProcessResult failed = ZelPublish(database, {files.File("b.exe"), files.File("missing.exe")});
  EXPECT_NE(failed.exitCode, 0);
  EXPECT_NE(failed.errors.find("missing.exe"), std::string::npos) << failed.errors;
  EXPECT_EQ(database.Scalar("select cast(list(\"ファイル名\") as varchar(100)) from dsoft"), "a.exe");
}

TEST_F(ZelPublishTest, WorksOnAnEmbeddedDatabase) {
  TestDatabase database(Attachment::Embedded);
  WriteFile(files.File("a.exe"), "abc");
  ASSERT_EQ(ZelPublish(database, {files.File("a.exe")}).exitCode, 0);
  EXPECT_EQ(ZelPublish(database, {"--list"}).output,
            ListLine(files.File("a.exe"), "a.exe", "900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(ZelPublishTest, ReportsErrorsWithANonZeroExit) {
  TestDatabase database(Attachment::Server);
  WriteFile(files.File("a.exe"), "abc");
  ProcessResult wrongPassword = ZelPublish(database, {"--password", "wrong", files.File("a.exe")});
  EXPECT_EQ(wrongPassword.exitCode, 1);
  EXPECT_NE(wrongPassword.errors.find("ZelPublish: "), std::string::npos) << wrongPassword.errors;

  ProcessResult noTable = ZelPublish(database, {"--list"});
  EXPECT_EQ(noTable.exitCode, 1);
  EXPECT_NE(noTable.errors.find("DSOFT"), std::string::npos) << noTable.errors;

  WriteFile(files.File("sub\\a.exe"), "abc");  // a bare name here, a folder part on a Windows workstation
  ProcessResult refusedName = ZelPublish(database, {files.File("a.exe"), files.File("sub\\a.exe")});
  EXPECT_EQ(refusedName.exitCode, 1);
  EXPECT_NE(refusedName.errors.find("ファイル名=sub\\a.exe"), std::string::npos) << refusedName.errors;
  EXPECT_EQ(database.Scalar("select count(*) from dsoft"), "0");

  ProcessResult usage = RunProcess({ZELPUBLISH_PATH, "--database", database.ConnectionString()});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.errors.find("usage: ZelPublish"), std::string::npos);
}
