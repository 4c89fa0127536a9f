// The run's report on the private server: the rows the download's outcomes make as ZelPublish --status lists
// them, texts cut to their columns, and reports that cannot be written.
#include "zelstart/engine/statusreport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/text/sjis.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "tests/support/temp_dir.h"
#include "zelpublish/publish.h"
#include "zelpublish/status.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Attachment;
using testing_support::TestDatabase;
using testing_support::WriteFile;

// The fields of each line --status printed (UTF-8), the time and the milliseconds left out: they differ
// from run to run.
std::vector<std::vector<std::string>> ListedFields(const std::string& output) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (line.ends_with('\t')) fields.push_back("");
    if (fields.size() == 11) {
      fields.erase(fields.begin() + 9);
      fields.erase(fields.begin() + 4);
    }
    lines.push_back(fields);
  }
  return lines;
}

// A database on the server with "dsoft" and "dsoft_status", a connection to it as ZelStart's main one, and
// the download engine on it, whose files land in folders beside this program.
class StatusReportTest : public testing::Test {
 protected:
  StatusReportTest() {
    PrepareDownloadConnection(connection);
    database.Configure(connection);
    connection.Connect();
    publish::EnsureDistributionTable(connection);
    publish::EnableStatusReports(connection);
    download.SetMode(1);
  }
  ~StatusReportTest() override {
    for (const std::string& folder : folders_) fs::remove_all(download.LocalFolder() + "../" + folder);
  }

  // Runs the download into the folder (beside this program) and reports it from a workstation of that folder.
  void RunAndReport(const std::string& folder, RestructureResult restructuring = RestructureResult::None) {
    folders_.push_back(folder);
    download.SubFolder = folder;
    events.errors.clear();
    StatusReport report({"PC01", "C:\\ZelStart\\" + folder, "山田"_sj, "0.07"});
    report.restructuring = restructuring;
    download.DownloadAll();
    report.TakeDownload(download);
    for (const std::string& error : events.errors) report.NoteFailure(error);
    report.Write(connection);
  }

  void Publish(const std::vector<std::string>& paths) { publish::PublishFiles(connection, paths, std::nullopt); }

  testing_support::ProcessResult Status() {
    return testing_support::RunProcess({ZELPUBLISH_PATH, "--database", database.ConnectionString(), "--user",
                                        testing_support::Server().user, "--status"});
  }

  TestDatabase database{Attachment::Server};
  db::Connection connection;
  testing_support::RecordedEvents events;
  DownloadEngine download{connection, events};
  testing_support::TempDir source;

 private:
  std::vector<std::string> folders_;
};

TEST_F(StatusReportTest, EachFolderShowsItsOutcomeAndAReportBeforeTheLastPublishIsUnconfirmed) {
  WriteFile(source.File("readme.txt"), "release 1");
  WriteFile(source.File("app"), "the application");
  Publish({source.File("readme.txt"), source.File("app")});
  RunAndReport("before");
  RunAndReport("current");  // downloads release 1, to find release 2 current below

  WriteFile(source.File("readme.txt"), "release 2 notes");  // as long as the application: the rows' order is the server's
  Publish({source.File("readme.txt")});
  RunAndReport("current");  // downloads readme.txt: it becomes current
  RunAndReport("current");
  RunAndReport("updated", RestructureResult::Done);
  database.Isql("update dsoft set \"MD5\" = '0123456789abcdef0123456789abcdef'; commit;");
  RunAndReport("failed", RestructureResult::Failed);
  // The folder "never" never ran: it has no row.

  const testing_support::ProcessResult listed = Status();
  EXPECT_EQ(listed.exitCode, 1) << listed.errors;
  EXPECT_EQ(ListedFields(listed.output),
            (std::vector<std::vector<std::string>>{
                {"PC01", "C:\\ZelStart\\before", "山田", "0.07", "未確認", "なし", "2", "24", ""},
                {"PC01", "C:\\ZelStart\\current", "山田", "0.07", "最新", "なし", "0", "0", ""},
                {"PC01", "C:\\ZelStart\\failed", "山田", "0.07", "失敗", "失敗", "0", "15", "MD5確認NG"},
                {"PC01", "C:\\ZelStart\\updated", "山田", "0.07", "更新", "完了", "2", "30", ""},
                {"合計 4", "最新 1", "更新 1", "失敗 1", "中止 0", "未確認 1"},
            }))
      << listed.output;
  EXPECT_EQ(database.Scalar("select count(*) from dsoft_status where \"日時\" is null or \"所要ミリ秒\" < 0"), "0");
}

TEST_F(StatusReportTest, TextsTooLongForTheirColumnsAreCutWholeCharactersAtATime) {
  std::string twoThousand, oddStart = "a";
  for (int i = 0; i < 2000; ++i) twoThousand += "あ"_sj;
  for (int i = 0; i < 1000; ++i) oddStart += "い"_sj;
  const struct {
    std::string message;
    std::string stored;  // the first and last characters and the length isql reads back
  } cases[] = {
      {twoThousand, "あ あ 1000"},
      {oddStart, "a い 1000"},  // the cut falls in the middle of a double-byte character's bytes
      {"MD5確認NG"_sj, "M G 7"},
  };
  for (const auto& c : cases) {
    StatusReport report({std::string(100, 'h'), std::string(300, 'f'), std::string(70, 'u'), "0.07"});
    report.GiveUp(c.message);
    report.Write(connection);
    EXPECT_EQ(database.Scalar("select left(\"メッセージ\", 1) || ' ' || right(\"メッセージ\", 1) || ' ' || "
                              "char_length(\"メッセージ\") from dsoft_status"),
              c.stored);
  }
  // One row for the folder, replaced by every report.
  EXPECT_EQ(database.Scalar("select count(*) from dsoft_status"), "1");
  EXPECT_EQ(database.Scalar("select char_length(\"端末名\") || ' ' || char_length(\"フォルダー\") || ' ' || "
                            "char_length(\"利用者\") || ' ' || \"結果\" from dsoft_status"),
            "63 255 63 失敗");
}

// A report that cannot be written leaves the connection as the run had it: still connected, its work unchanged.
TEST(StatusReport, AReportThatCannotBeWrittenRaisesNothingAndChangesNothing) {
  TestDatabase database(Attachment::Server);
  database.Isql("create table dsoft (\"ファイル名\" varchar(255));");
  testing_support::TestUser reader;
  database.Isql("grant select on dsoft to " + reader.Name() + "; commit;");
  const struct {
    const char* what;
    bool enabled;
    bool asReader;
  } cases[] = {
      {"no table", false, false},
      {"a user who may only read dsoft", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db::Connection connection;
    PrepareDownloadConnection(connection);
    database.Configure(connection);
    if (c.asReader) {
      connection.User = reader.Name();
      connection.Password = reader.Password();
    }
    if (c.enabled) {
      db::Connection owner;
      database.Configure(owner);
      owner.Connect();
      publish::EnableStatusReports(owner);
    }
    connection.Connect();
    db::Query query(connection);
    query.SetSQL("select count(*) from dsoft");
    query.Open();

    StatusReport({"PC01", "C:\\ZelStart", "reader", "0.07"}).Write(connection);

    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(query.FieldAt(0).AsInteger(), 0);  // the result the run had open is still there
    query.Close();
    query.SetSQL("select count(*) from dsoft");
    EXPECT_NO_THROW(query.Open());
    if (c.enabled) {
      EXPECT_EQ(database.Scalar("select count(*) from dsoft_status"), "0");
    }
  }
}

}  // namespace
