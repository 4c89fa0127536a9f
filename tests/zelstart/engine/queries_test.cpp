// The dataset helpers against the private server and embedded: the "!" convention on its way to the server,
// BLOBs into files, and rows carried from one database into another.
#include "zelstart/engine/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "tests/support/session.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_dir.h"

using testing_support::ReadFile;

namespace {

using testing_support::Attachment;
using testing_support::Pattern;
using testing_support::Session;
using testing_support::TestDatabase;

// Each test here runs once for each Attachment given at the instantiation below, Server and
// Embedded, so every expectation must hold for both.
class DatasetTest : public testing::TestWithParam<Attachment> {
 protected:
  // Members are destroyed in reverse order of declaration, so query, which uses
  // session->connection, goes before the session that owns it.
  std::unique_ptr<Session> session;
  std::unique_ptr<db::Query> query;

  // Every test calls Start first: it builds a fresh database from the setup script for the current
  // Attachment, then a query on that session's connection.
  void Start(const std::string& script) {
    session = std::make_unique<Session>(GetParam(), script);
    query = std::make_unique<db::Query>(session->connection);
  }
  // isql-fb on the file, once the test's connection has let go of it.
  std::string Scalar(const std::string& select) {
    // The connection stays down afterwards, so a test that goes on must call Connect first, as the
    // commit test does before its second insert.
    session->connection.Disconnect();
    return session->database.Scalar(select);
  }
};

// OpenQuery returns false for an empty result yet leaves the query active at end of file; on
// failure it throws, leaves the query closed and keeps the failing statement text in SQL().
TEST_P(DatasetTest, OpenQueryTellsWhetherThereAreRowsAndLeavesTheQueryOpenEitherWay) {
  Start("create table t (a integer); insert into t values (2); insert into t values (1);");
  EXPECT_FALSE(OpenQuery(*query, "select a from t where a > 5"));
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RecordCount(), 0);
  EXPECT_TRUE(query->Eof());

  EXPECT_TRUE(OpenQuery(*query, "select a from t order by a"));
  EXPECT_EQ(query->RecNo(), 1);
  EXPECT_EQ(query->FieldAt(0).AsInteger(), 1);

  EXPECT_THROW(OpenQuery(*query, "select a from missing_table"), db::DatabaseError);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->SQL(), "select a from missing_table");
}

// Mixed-case and Japanese names exist only quoted: without the double quotes the server would not find them.
TEST_P(DatasetTest, BangsReachTheServerAsDoubleQuotesAlsoInsideLiterals) {
  // Each ! becomes a double quote before the statement is sent, string literals included, so the
  // value 'Hello!World.exe' is stored with a double quote in place of the !.
  Start(R"(create table dsoft ("No" integer, "ファイル名" varchar(50));)");
  ExecSql(*query, "INSERT INTO dsoft (!No!, !ファイル名!) VALUES (1, 'Hello!World.exe')"_sj);
  EXPECT_EQ(query->SQL(), R"(INSERT INTO dsoft ("No", "ファイル名") VALUES (1, 'Hello"World.exe'))"_sj);

  // The same rule turns '!' into a literal double quote and !Mark! into a quoted alias that keeps
  // its case, which FieldByName("Mark") then finds.
  ASSERT_TRUE(OpenQuery(*query, "SELECT !No!, !ファイル名!, '!' AS !Mark! FROM dsoft WHERE !No! = 1"_sj));
  EXPECT_EQ(query->FieldAt(0).FieldName(), "No");
  EXPECT_EQ(query->FieldByName("ファイル名"_sj).AsString(), "Hello\"World.exe");
  EXPECT_EQ(query->FieldByName("Mark").AsString(), "\"");
}

// With AutoCommit off, the insert is seen by its own transaction, yet after a disconnect without a
// commit another reader counts no rows; only the second insert, followed by Commit, is counted.
TEST_P(DatasetTest, ExecSqlLeavesTheCommitToTheCaller) {
  Start("create table t (a integer);");
  session->connection.AutoCommit = false;
  ExecSql(*query, "insert into t values (1)");
  EXPECT_TRUE(OpenQuery(*query, "select a from t"));  // seen by its own transaction
  session->connection.Disconnect();
  EXPECT_EQ(Scalar("select count(*) from t"), "0");

  session->connection.Connect();
  ExecSql(*query, "insert into t values (2)");
  session->connection.Commit();
  EXPECT_EQ(Scalar("select count(*) from t"), "1");
}

// An empty list closes nothing, a never-opened query is closed without an error, and the shared
// connection stays connected.
TEST_P(DatasetTest, CloseAllQueriesClosesEachGivenQueryAndLeavesTheConnection) {
  Start("create table t (a integer); insert into t values (1);");
  db::Query second(session->connection), neverOpened(session->connection);
  OpenQuery(*query, "select a from t");
  OpenQuery(second, "select a from t");
  CloseAllQueries({});
  EXPECT_TRUE(query->Active());
  CloseAllQueries({query.get(), &second, &neverOpened});
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(second.Active());
  EXPECT_FALSE(neverOpened.Active());
  EXPECT_TRUE(session->connection.Connected());
}

TEST_P(DatasetTest, SaveBlobToFileWritesEveryByteAndTruncatesWhatWasThere) {
  // The rows are an empty non-NULL BLOB, a large one and a NULL one, read back in id order.
  Start("create table dsoft (id integer, data blob sub_type binary, name varchar(10));");
  // 6 291 461 bytes, five past a round size, so the last piece read is a short one.
  const std::string big = Pattern(6 * 1024 * 1024 + 5);
  // RequestLive makes the result editable for Append and Post, and stays on only while the rows
  // are added.
  query->RequestLive = true;
  OpenQuery(*query, "select * from dsoft");
  for (auto [id, content] : {std::pair<int, std::string>{1, ""}, {2, big}}) {
    query->Append();
    query->FieldByName("ID").SetValue(std::int64_t{id});
    query->FieldByName("DATA").SetValue(db::Bytes{content});
    query->Post();
  }
  query->Append();
  query->FieldByName("ID").SetValue(std::int64_t{3});  // DATA stays NULL
  query->Post();
  query->RequestLive = false;

  testing_support::TempDir folder;
  const std::string path = folder.File("販売管理.exe");
  ASSERT_TRUE(OpenQuery(*query, "select data, name from dsoft order by id"));
  SaveBlobToFile(*query, "DATA", text::FromUtf8(path));
  EXPECT_TRUE(std::filesystem::exists(testing_support::Utf8Path(path)));
  EXPECT_EQ(std::filesystem::file_size(testing_support::Utf8Path(path)), 0u);

  query->Next();
  // The lower-case name still finds DATA, {} passes no progress callback, and true asks for
  // digests of what is written.
  const FileDigests digests = SaveBlobToFile(*query, "data", text::FromUtf8(path), {}, true);
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.size(), big.size());
  // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing megabytes of bytes.
  EXPECT_TRUE(written == big);
  // Taken as the pieces were written, they are the digests of the file.
  const FileDigests readBack = DigestsOfFile(text::FromUtf8(path), true);
  EXPECT_EQ(digests.md5, readBack.md5);
  EXPECT_EQ(digests.sha256, readBack.sha256);
  EXPECT_EQ(digests.size, big.size());

  query->Next();  // a NULL BLOB makes an empty file too, in place of the longer one
  SaveBlobToFile(*query, "DATA", text::FromUtf8(path));
  EXPECT_EQ(std::filesystem::file_size(testing_support::Utf8Path(path)), 0u);

  // A folder that does not exist raises os::FileError; an unknown field or one that is not a BLOB
  // raises db::DatabaseError.
  EXPECT_THROW(SaveBlobToFile(*query, "DATA", text::FromUtf8(folder.File("missing/x.exe"))), os::FileError);
  EXPECT_THROW(SaveBlobToFile(*query, "NOTHING", text::FromUtf8(path)), db::DatabaseError);
  EXPECT_THROW(SaveBlobToFile(*query, "NAME", text::FromUtf8(path)), db::DatabaseError);
}

TEST_P(DatasetTest, SaveBlobToFileTellsTheBytesReadAfterEachPiece) {
  Start("create table dsoft (data blob sub_type binary);");
  // 307 207 bytes; with pieces of at most 65 535 bytes, four pieces reach only 262 140, so at
  // least five reports come, the last one the full size.
  const std::string big = Pattern(300 * 1024 + 7);
  query->RequestLive = true;
  OpenQuery(*query, "select * from dsoft");
  query->Append();
  query->FieldByName("DATA").SetValue(db::Bytes{big});
  query->Post();
  query->RequestLive = false;

  testing_support::TempDir folder;
  const std::string path = folder.File("big.bin");
  ASSERT_TRUE(OpenQuery(*query, "select data from dsoft"));
  std::vector<std::uint64_t> told;
  // The callback gets the running total read so far after each piece, not the piece's own size.
  SaveBlobToFile(*query, "DATA", text::FromUtf8(path), [&](std::uint64_t read) { told.push_back(read); });
  EXPECT_TRUE(ReadFile(path) == big);
  ASSERT_GE(told.size(), 5u);  // pieces of at most one BLOB segment
  EXPECT_EQ(told.back(), big.size());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i] - told[i - 1], 65535u);
}

// A disk that fills while the BLOB comes fails the call, naming the file.
TEST_P(DatasetTest, SaveBlobToFileRaisesWhenTheDiskFills) {
  // An 8 MiB disk; where none can be made, Unavailable gives the reason and the test is skipped.
  testing_support::SmallDisk disk(8 << 20);
  if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
  Start("create table dsoft (data blob sub_type binary);");
  query->RequestLive = true;
  OpenQuery(*query, "select * from dsoft");
  query->Append();
  query->FieldByName("DATA").SetValue(db::Bytes{Pattern(6 * 1024 * 1024)});
  query->Post();
  query->RequestLive = false;

  // Free space drops to 1 MiB only after the row is stored, far short of the 6 MiB the BLOB needs.
  disk.LeaveFree(1 << 20);
  const std::string path = text::FromUtf8(disk.Path() + "/大きい.bin");
  ASSERT_TRUE(OpenQuery(*query, "select data from dsoft"));
  try {
    SaveBlobToFile(*query, "DATA", path);
    FAIL() << "written";
  } catch (const os::FileError& e) {
    // rfind from position 0 tests a prefix: the message must begin with the text naming the file,
    // and what follows may vary.
    EXPECT_EQ(e.Message().rfind("ファイル \""_sj + path + "\" に書き込めません。"_sj, 0), 0u) << e.what();
  }
}

// PRINTER finds row 2; printer and the prefix Print find nothing and leave the current row alone;
// an unknown field raises db::DatabaseError.
TEST_P(DatasetTest, LocateRowComparesTheWholeValueWithLetterCase) {
  Start(R"(create table printer ("名称" varchar(20), n integer);
           insert into printer values ('Printer', 1); insert into printer values ('PRINTER', 2);)");
  ASSERT_TRUE(OpenQuery(*query, "select * from printer order by n"));
  EXPECT_TRUE(LocateRow(*query, "名称"_sj, "PRINTER"));
  EXPECT_EQ(query->FieldByName("N").AsInteger(), 2);
  EXPECT_FALSE(LocateRow(*query, "名称"_sj, "printer"));
  EXPECT_FALSE(LocateRow(*query, "名称"_sj, "Print"));
  EXPECT_EQ(query->RecNo(), 2);  // unchanged
  EXPECT_TRUE(LocateRow(*query, "名称"_sj, "Printer"));
  EXPECT_EQ(query->RecNo(), 1);
  EXPECT_THROW(LocateRow(*query, "nothing", "Printer"), db::DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Both, DatasetTest, testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

// Rows carried from an old database into the new structure of another, as the restructuring does.
class CopyMatchingFieldsTest : public testing::TestWithParam<Attachment> {
 protected:
  // Two separate databases, old and new, each from its own script; only the destination must be
  // live, as rows are written only to the new one.
  void Start(const std::string& oldScript, const std::string& newScript) {
    old = std::make_unique<Session>(GetParam(), oldScript);
    now = std::make_unique<Session>(GetParam(), newScript);
    source = std::make_unique<db::Query>(old->connection);
    destination = std::make_unique<db::Query>(now->connection);
    destination->RequestLive = true;
  }
  // The destination's rows as the new database holds them, read afresh.
  db::Query& Reread(const std::string& select) {
    // Each call replaces the previous reread query, so a reference from an earlier call is no
    // longer usable; a new query after Commit shows what was stored, not the destination's buffer.
    reread = std::make_unique<db::Query>(now->connection);
    EXPECT_TRUE(OpenQuery(*reread, select));
    return *reread;
  }

  std::unique_ptr<Session> old, now;
  std::unique_ptr<db::Query> source, destination, reread;
};

TEST_P(CopyMatchingFieldsTest, CopiesByNameConvertsClearsAndSkipsWhatCannotOrNeedNotBeSet) {
  // The tables differ on purpose: qty changes type, doubled its formula, name gains a default,
  // each side has a column the other lacks, and the new one adds a column named "?".
  Start(R"(create table t (id integer, name varchar(20), qty integer, doubled computed by (qty * 2),
                          u varchar(10), "名称" varchar(10), data blob sub_type binary, only_old varchar(5),
                          "한" varchar(5));
           insert into t values (1, null, 5, '𠮷😀', '東京', x'00FF0D0A', 'o', 'k');)",
        R"(create table t (id integer, name varchar(20) default 'なし', qty numeric(9,2),
                          doubled computed by (qty * 3), u varchar(10), "名称" varchar(10),
                          data blob sub_type binary, only_new varchar(5) default 'new', "?" varchar(5),
                          "한" varchar(5));)");
  ASSERT_TRUE(OpenQuery(*source, "select * from t"));
  OpenQuery(*destination, "select * from t");
  destination->Append();
  CopyMatchingFields(*destination, *source);
  destination->Post();
  now->connection.Commit();

  db::Query& row = Reread("select * from t");
  EXPECT_EQ(row.FieldByName("ID").AsInteger(), 1);
  EXPECT_TRUE(row.FieldByName("NAME").IsNull());  // a NULL is a value: no default in its place
  // The integer 5 arrives in numeric(9,2) as 500 with scale -2, that is 5.00.
  EXPECT_EQ(row.FieldByName("QTY").AsValue(), db::Value(db::Scaled{500, -2}));
  EXPECT_EQ(row.FieldByName("DOUBLED").AsInteger(), 15);  // its own computation, not the old value
  EXPECT_EQ(row.FieldByName("U").AsValue(), db::Value(db::NativeText{"𠮷😀"}));  // outside CP932, unchanged
  EXPECT_EQ(row.FieldByName("名称"_sj).AsString(), "東京"_sj);
  // Built with an explicit length of 4 so the leading zero byte is kept in the string.
  EXPECT_EQ(row.FieldByName("DATA").AsValue(), db::Value(db::Bytes{std::string("\x00\xFF\r\n", 4)}));
  EXPECT_EQ(row.FieldByName("ONLY_NEW").AsString(), "new");  // no counterpart: the default
  // ONLY_OLD had no counterpart and was not added, so FindField gives nullptr.
  EXPECT_EQ(row.FindField("ONLY_OLD"), nullptr);
  // A name CP932 cannot hold reads as "?" in CP932, and still finds its own column.
  ASSERT_NE(row.FindNativeField("한"), nullptr);
  EXPECT_EQ(row.FindNativeField("한")->AsString(), "k");
  // The column literally named "?" got nothing, so 한 was not matched by its CP932 reading.
  EXPECT_TRUE(row.FindNativeField("?")->IsNull());
}

TEST_P(CopyMatchingFieldsTest, AnEditedRowKeepsWhatTheSourceDoesNotNameAndANullClears) {
  // Editing a row: ID 1 becomes 7, the source's NULL clears note's old value, and kept, which the
  // source lacks, keeps its value.
  Start(R"(create table t (id integer, note varchar(10)); insert into t values (7, null);)",
        R"(create table t (id integer, note varchar(10), kept varchar(10));
           insert into t values (1, 'old', 'kept');)");
  ASSERT_TRUE(OpenQuery(*source, "select * from t"));
  ASSERT_TRUE(OpenQuery(*destination, "select * from t"));
  destination->Edit();
  CopyMatchingFields(*destination, *source);
  destination->Post();
  now->connection.Commit();

  db::Query& row = Reread("select * from t");
  EXPECT_EQ(row.FieldByName("ID").AsInteger(), 7);
  EXPECT_TRUE(row.FieldByName("NOTE").IsNull());
  EXPECT_EQ(row.FieldByName("KEPT").AsString(), "kept");
}

TEST_P(CopyMatchingFieldsTest, NoSharedNameChangesNothing) {
  // No names are shared: the edited row keeps 9 and y, while the appended row gets only defaults,
  // c 3 and d NULL shown as - by coalesce, and sorts first.
  Start(R"(create table s (a integer, b varchar(5)); insert into s values (1, 'x');)",
        R"(create table t (c integer default 3, d varchar(5)); insert into t values (9, 'y');)");
  ASSERT_TRUE(OpenQuery(*source, "select * from s"));
  ASSERT_TRUE(OpenQuery(*destination, "select * from t"));
  destination->Edit();
  CopyMatchingFields(*destination, *source);
  destination->Post();
  destination->Append();
  CopyMatchingFields(*destination, *source);
  destination->Post();
  now->connection.Commit();

  db::Query& rows = Reread("select c, coalesce(d, '-') from t order by c");
  EXPECT_EQ(rows.RecordCount(), 2);
  EXPECT_EQ(rows.FieldAt(0).AsInteger(), 3);  // the appended row: defaults only
  EXPECT_EQ(rows.FieldAt(1).AsString(), "-");
  rows.Next();
  EXPECT_EQ(rows.FieldAt(0).AsInteger(), 9);
  EXPECT_EQ(rows.FieldAt(1).AsString(), "y");
}

TEST_P(CopyMatchingFieldsTest, AValueTheDestinationCannotTakeRaisesWhenTheRowIsPosted) {
  // CopyMatchingFields itself does not raise on copying abc into an integer column; the error
  // comes only from Post.
  Start(R"(create table t (id varchar(5)); insert into t values ('abc');)", "create table t (id integer);");
  ASSERT_TRUE(OpenQuery(*source, "select * from t"));
  OpenQuery(*destination, "select * from t");
  destination->Append();
  CopyMatchingFields(*destination, *source);
  EXPECT_THROW(destination->Post(), db::DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Both, CopyMatchingFieldsTest, testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

}  // namespace
