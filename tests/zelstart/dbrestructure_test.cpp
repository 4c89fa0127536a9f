// The restructuring on real files, embedded and through the test server: the file names of a run, the copy
// order, the data carried (checked with isql-fb), every failure putting the old database back, a run killed
// half way, a database in use, and the window refusing to close while it works.
#include "zelstart/dbrestructure.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/firebird.h"
#include "tests/support/modal.h"
#include "zelstart/databasedef.h"

using testing_support::ReadFile;

namespace {

namespace fs = std::filesystem;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::RunIsql;
using testing_support::Server;

// ---- runs on real files ----

const std::string kSimpleTable =
    "create table T (ID integer not null primary key, NAME varchar(20));\n";
// The three rows whose "1one|2two|3three" ExpectPutBack looks for after a failed run.
const std::string kSimpleRows =
    "insert into T values (1, 'one');\ninsert into T values (2, 'two');\ninsert into T values (3, 'three');\n";

// The output of isql-fb on a file; fails the test when isql-fb reports an error.
std::string Isql(const std::string& path, const std::string& sql) {
  testing_support::IsqlResult result = RunIsql(path, sql);
  // EXPECT rather than ASSERT, so that the output is still returned and the calling check fails
  // with it.
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

// The values of the first column of every row, one per line, as isql-fb prints them.
std::string Column(const std::string& path, const std::string& select) {
  // With "set list on" isql-fb prints each column of a row on its own line as its name, spaces,
  // then the value, with blank lines between rows; each line becomes one item, so a select of
  // several columns also comes back as its values joined by '|'.
  std::string output = Isql(path, "set list on;\n" + select + ";");
  std::string values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // The value starts at the first non-space after the first space, so "COUNT     3" gives "3"; a
    // line with no value gives an empty item.
    std::size_t value = line.find_first_not_of(' ', line.find(' '));
    values += (values.empty() ? "" : "|") + (value == std::string::npos ? std::string() : line.substr(value));
  }
  return values;
}

// A folder beside the server's databases with the current database file and a delivered one in New.
class Site {
 public:
  explicit Site(const std::string& dbName = "DATA.FDB") {
    static int count = 0;
    // The process id plus a counter keeps folders apart both between test processes and between
    // the sites of one process; the folder lies under the server's root so that the test server
    // can open its files.
    folder_ = Server().root + "/restructure-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    fs::create_directories(folder_ + "/New");
    // Every other file name of a run (the delivered file, the file being filled, the plan) is
    // derived from the database path here.
    names_ = MakeRestructureNames(folder_ + "/" + dbName, "");
  }
  ~Site() {
    // The error code is swallowed, so the destructor does not throw when a file is still held or
    // already gone.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The old database goes to DbPath and the delivered one to NewFile, which lies in the New folder
  // created by the constructor.
  void Create(const std::string& oldScript, const std::string& newScript) {
    CreateDatabase(DbPath(), oldScript);
    CreateDatabase(NewFile(), newScript);
  }
  static void CreateDatabase(const std::string& path, const std::string& script) {
    // The script is followed by a commit so that its inserted rows stay in the file.
    testing_support::IsqlResult result =
        RunIsql("", "create database '" + path + "' default character set UTF8;\n" + script + "\ncommit;\n");
    // An ASSERT here only leaves this function; the calling test goes on, and its later checks
    // fail on the missing file.
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }

  const std::string& Folder() const { return folder_; }
  const std::string& DbPath() const { return names_.DbPath; }
  const std::string& NewFile() const { return names_.NewFile; }
  const std::string& IngFile() const { return names_.IngFile; }
  std::string OldFolder() const { return folder_ + "/Old"; }
  // The archives in Old, by name.
  std::vector<std::string> Archives() const {
    // Sorted by name, so the tests can index the archives; the stamped DATA_Old_ names then come
    // in time order.
    std::vector<std::string> names = os::FileNamesIn(OldFolder());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string folder_;
  RestructureNames names_;
};

// Runs `step` every 10 ms while the window's event loop runs.
class Poller {
 public:
  // The timer fires only while an event loop runs: during RunRestructure, which serves the
  // window's events, or during a modal box.
  explicit Poller(std::function<void()> step) {
    timer_.OnTimer = std::move(step);
    timer_.SetInterval(10);
    timer_.SetEnabled(true);
  }

 private:
  // The hidden form exists only to own the timer.
  ui::Form owner_{"fPoller", ""};  // never shown
  ui::Timer timer_{owner_, "TimerPoll"};
};

class Restructure : public ::testing::Test {
 protected:
  // Both forms are created once for the suite and reused by every test, so the settings fields
  // keep what the previous test put there until Settings overwrites them.
  static void SetUpTestSuite() {
    if (!fDatabaseDef) ui::Application::Instance().CreateForm(fDatabaseDef);
    if (!fDbRestructure) ui::Application::Instance().CreateForm(fDbRestructure);
  }
  // Closing after each test, so that the next run starts with the window not shown.
  void TearDown() override { fDbRestructure->Close(); }

  static void Settings(const std::string& host, const std::string& database,
                       const std::string& password = Server().password) {
    // The run takes host, database, user and password from the main settings dialog's fields; the
    // user is always reset to the server's user, and tests that need another one set EditUser
    // after this call.
    fDatabaseDef->EditHostName.SetText(host);
    fDatabaseDef->EditDatabase.SetText(database);
    fDatabaseDef->EditUser.SetText(Server().user);
    fDatabaseDef->EditPassword.SetText(password);
  }
};

// Tables covering what carrying must handle: lower-case and Japanese quoted names, A_CHILD ahead
// of B_PARENT by name, a sequence at 500, an identity column, PRINTER rows matched by name, tables
// whose delivered rows win, a table the new structure drops, and a view.
const std::string kOldStructure = R"SQL(
create table CUSTOMER (ID integer not null primary key, NAME varchar(40), DROPPED varchar(10), PRICE numeric(10,2),
  MEMO blob sub_type text);
insert into CUSTOMER values (1, 'Alpha', 'x', 10.50, 'メモ一');
insert into CUSTOMER values (2, 'ベータ', 'y', null, null);
insert into CUSTOMER values (3, 'Gamma', 'z', 3.25, 'memo three');
create table "lower_case" ("id" integer, "txt" varchar(20));
insert into "lower_case" values (1, 'small');
insert into "lower_case" values (2, 'letters');
create table "顧客" ("名前" varchar(20), "番号" integer);
insert into "顧客" values ('山田', 7);
create table A_CHILD (ID integer not null primary key, PARENT_ID integer);
insert into A_CHILD values (10, 1);
insert into A_CHILD values (11, 2);
create table B_PARENT (ID integer not null primary key, NAME varchar(20));
insert into B_PARENT values (1, 'first');
insert into B_PARENT values (2, 'second');
create sequence GEN_CUSTOMER;
alter sequence GEN_CUSTOMER restart with 500;
create table ITEMS (ID integer generated by default as identity primary key, NAME varchar(20));
insert into ITEMS (NAME) values ('i1');
insert into ITEMS (NAME) values ('i2');
insert into ITEMS (NAME) values ('i3');
create table PRINTER ("名称" varchar(20), "上余白調整" integer, "左余白調整" integer, OTHER varchar(10));
insert into PRINTER values ('A4', 5, 6, 'old');
insert into PRINTER values ('B5', null, 3, 'old');
insert into PRINTER values ('c3', 1, 1, 'old');
insert into PRINTER values ('OnlyOld', 2, 2, 'old');
create table DSOFT (NAME varchar(20));
insert into DSOFT values ('old soft');
create table SYSINFO (VER integer);
insert into SYSINFO values (1);
create table OLDONLY (X integer);
insert into OLDONLY values (1);
create view V_CUSTOMER as select ID, NAME from CUSTOMER;
)SQL";

// NAME is wider, DROPPED is gone, ADDED has a default and TOTAL is computed; A_CHILD now
// references B_PARENT, and the delivered rows test which tables keep theirs.
const std::string kNewStructure = R"SQL(
create table CUSTOMER (ID integer not null primary key, NAME varchar(60), PRICE numeric(10,2),
  ADDED varchar(10) default 'dflt', TOTAL computed by (PRICE * 2), MEMO blob sub_type text);
create table "lower_case" ("id" integer, "txt" varchar(20));
create table "顧客" ("名前" varchar(20), "番号" integer);
create table B_PARENT (ID integer not null primary key, NAME varchar(20));
create table A_CHILD (ID integer not null primary key, PARENT_ID integer references B_PARENT (ID));
insert into B_PARENT values (99, 'delivered');
insert into A_CHILD values (98, 99);
create sequence GEN_CUSTOMER;
create table ITEMS (ID integer generated by default as identity primary key, NAME varchar(20));
create table PRINTER ("名称" varchar(20), "上余白調整" integer, "左余白調整" integer, OTHER varchar(10));
insert into PRINTER values ('A4', 0, 0, 'new');
insert into PRINTER values ('B5', 9, 9, 'new');
insert into PRINTER values ('C3', 7, 7, 'new');
create table DSOFT (NAME varchar(20));
insert into DSOFT values ('new soft');
create table SYSINFO (VER integer);
insert into SYSINFO values (2);
create table NEWONLY (X integer);
insert into NEWONLY values (1);
create view V_CUSTOMER as select ID, NAME from CUSTOMER;
create view V_COUNT (N) as select count(*) from CUSTOMER;
)SQL";

class RestructureCarries : public Restructure, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestructureCarries, TheDataIntoTheNewStructure) {
  Site site;
  site.Create(kOldStructure, kNewStructure);
  fs::create_directories(site.OldFolder());
  const fs::path folderBefore = fs::current_path();
  Settings(GetParam(), site.DbPath());
  // The grid's current row and the table bar, as the window shows them while the run serves its events.
  std::set<std::pair<int, int>> shown;
  // Records each (current grid row, table bar position) pair the timer sees while the run serves
  // its events.
  Poller watch([&] { shown.insert({fDbRestructure->dbgList.CurrentRow(), fDbRestructure->ProgressBarAllTable.Position()}); });

  fDbRestructure->RunRestructure();

  // Ten tables: CUSTOMER, lower_case, 顧客, A_CHILD, B_PARENT, ITEMS, PRINTER, DSOFT, SYSINFO and
  // NEWONLY; the views are left out, and so is OLDONLY, which the new structure lacks.
  EXPECT_EQ(fDbRestructure->dbgList.RowCount(), 10);  // tables, no views
  EXPECT_EQ(fDbRestructure->ProgressBarAllTable.Max(), 10);
  EXPECT_TRUE(shown.contains({9, 10}));
  // The bar always shows the grid row plus one, e.g. row 9, the tenth table, with the bar at 10.
  for (auto [row, position] : shown) EXPECT_EQ(position, row + 1) << "the bar does not follow the grid";
  EXPECT_FALSE(fDbRestructure->Busy);
  EXPECT_FALSE(fDbRestructure->Visible());
  // The run must leave the process's current directory where it found it.
  EXPECT_EQ(fs::current_path(), folderBefore);
  EXPECT_FALSE(fs::exists(site.NewFile()));
  EXPECT_FALSE(fs::exists(site.IngFile()));
  ASSERT_EQ(site.Archives().size(), 1u);
  EXPECT_TRUE(site.Archives()[0].starts_with("DATA_Old_") && site.Archives()[0].ends_with(".FDB"));
  // The archive is the old database itself, still with its three customers.
  EXPECT_EQ(Column(site.OldFolder() + "/" + site.Archives()[0], "select count(*) from CUSTOMER"), "3");

  const std::string& db = site.DbPath();
  // TOTAL is computed in the new file as PRICE * 2: 10.50 gives 21.00, 3.25 gives 6.50 and a NULL
  // price a NULL total; ADDED takes its default in every carried row.
  EXPECT_EQ(Column(db, "select ID || ' ' || NAME || ' ' || coalesce(cast(PRICE as varchar(20)), 'null') || ' ' || "
                       "ADDED || ' ' || coalesce(cast(TOTAL as varchar(20)), 'null') from CUSTOMER order by ID"),
            "1 Alpha 10.50 dflt 21.00|2 ベータ null dflt null|3 Gamma 3.25 dflt 6.50");
  EXPECT_EQ(Column(db, "select coalesce(cast(MEMO as varchar(40)), 'null') from CUSTOMER order by ID"),
            "メモ一|null|memo three");
  EXPECT_EQ(Column(db, "select \"id\" || \"txt\" from \"lower_case\" order by 1"), "1small|2letters");
  EXPECT_EQ(Column(db, "select \"名前\" || \"番号\" from \"顧客\""), "山田7");
  EXPECT_EQ(Column(db, "select ID || ' ' || PARENT_ID from A_CHILD order by ID"), "10 1|11 2");
  // The delivered row 99 is gone: B_PARENT holds only the carried rows, even though the new
  // foreign key makes A_CHILD depend on it.
  EXPECT_EQ(Column(db, "select NAME from B_PARENT order by ID"), "first|second");
  // PRINTER keeps its delivered rows and takes the two margins from the old row of the same name:
  // A4 and B5 match, 'c3' does not match 'C3', 'OnlyOld' is not added, and OTHER stays 'new'.
  EXPECT_EQ(Column(db, "select \"名称\" || ' ' || coalesce(cast(\"上余白調整\" as varchar(9)), 'null') || ' ' || \"左余白調整\" || ' ' || OTHER "
                       "from PRINTER order by 1"),
            "A4 5 6 new|B5 null 3 new|C3 7 7 new");
  // DSOFT and SYSINFO keep the delivered rows instead of the old ones.
  EXPECT_EQ(Column(db, "select NAME from DSOFT"), "new soft");
  EXPECT_EQ(Column(db, "select VER from SYSINFO"), "2");
  // NEWONLY has no old rows, and its delivered row is not kept either.
  EXPECT_EQ(Column(db, "select count(*) from NEWONLY"), "0");
  EXPECT_EQ(Column(db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'OLDONLY'"), "0");
  EXPECT_EQ(Column(db, "select N from V_COUNT"), "3");
  // gen_id with an increment of 0 reads the sequence without moving it, so 500 is the old value
  // carried over.
  EXPECT_EQ(Column(db, "select gen_id(GEN_CUSTOMER, 0) from RDB$DATABASE"), "500");
  EXPECT_EQ(Column(db, "select mon$forced_writes from mon$database"), "1");
  // The application's next keys continue after the carried ones.
  EXPECT_EQ(Column(db, "insert into ITEMS (NAME) values ('i4') returning ID"), "4");
  // The sequence continues at 501, one past the carried 500; the identity above continues at 4,
  // after the three carried IDs.
  EXPECT_EQ(Column(db, "select next value for GEN_CUSTOMER from RDB$DATABASE"), "501");
}

// Embedded, and through the local server with "localhost" in two spellings.
INSTANTIATE_TEST_SUITE_P(Hosts, RestructureCarries, ::testing::Values("", "localhost", "LocalHost"));

// ---- the rows carried: volume, large values, nulls and extremes, changed, added and computed columns ----

// The archive of the run's old database; empty, and the test failed, unless there is exactly one.
std::string TheArchive(const Site& site) {
  // An empty path is returned on a count other than one, so the checks that read it fail along
  // with this one.
  const std::vector<std::string> archives = site.Archives();
  EXPECT_EQ(archives.size(), 1u);
  return archives.size() == 1 ? site.OldFolder() + "/" + archives[0] : "";
}

// The LEDGER columns in the old table's order; both the select and the row text of LedgerChecksums
// are built from them.
const char* const kLedgerColumns[] = {"ID",      "NAME",     "CODE",     "AMOUNT", "RATIO",
                                      "STAMPED", "SMALL_NO", "DAY_DATE", "CLOCK",  "LARGE_NO"};

// Every column but the key holds NULL in some rows; times to the millisecond, dates also before 1899.
const std::string kLedgerRows = R"SQL(
set term ^;
execute block as
declare i integer = 1;
begin
  while (i <= 200000) do begin
    insert into LEDGER (ID, NAME, CODE, AMOUNT, RATIO, STAMPED, SMALL_NO, DAY_DATE, CLOCK, LARGE_NO) values (:i,
      iif(mod(:i, 11) = 0, null, '取引先' || :i || 'さま'),
      iif(mod(:i, 13) = 0, null, 'C' || mod(:i, 997)),
      iif(mod(:i, 17) = 0, null, (:i - 100000) * 1234567.89),
      iif(mod(:i, 19) = 0, null, (:i - 100000) / 7e0 * power(10, mod(:i, 41) - 20)),
      iif(mod(:i, 23) = 0, null,
          dateadd(mod(:i * 7919, 86400000) millisecond to dateadd(:i day to timestamp '1700-01-01 00:00:00'))),
      iif(mod(:i, 29) = 0, null, mod(:i, 65536) - 32768),
      iif(mod(:i, 31) = 0, null, dateadd(:i day to date '1600-01-01')),
      iif(mod(:i, 37) = 0, null, dateadd(mod(:i * 7919, 86400000) millisecond to time '00:00:00')),
      iif(mod(:i, 43) = 0, null, (:i - 100000) * 92233720368547));
    i = i + 1;
  end
end^
set term ;^
)SQL";

// The row count, then for each column how many values it holds and a checksum of them, and a checksum of
// whole rows, which also sees a value that went into another row. Each hash is taken modulo a prime: the
// sum of the plain hashes overflows.
std::string LedgerChecksums(const std::string& path) {
  // Builds "select count(*), count(ID), sum(mod(hash(ID), 1000003)), count(NAME), …" plus a hash
  // of each row's values joined by '|', with '-' for NULL; Column joins the results with '|', so a
  // full carry starts "200000|200000|".
  std::string select = "select count(*)";
  std::string row = "''";
  for (const char* column : kLedgerColumns) {
    const std::string c = column;
    select += ", count(" + c + "), sum(mod(hash(" + c + "), 1000003))";
    row += " || '|' || coalesce(cast(" + c + " as varchar(60)), '-')";
  }
  return Column(path, select + ", sum(mod(hash(" + row + "), 1000003)) from LEDGER");
}

TEST_F(Restructure, CarriesTwoHundredThousandRowsExactly) {
#ifdef ZEL_SANITIZE
  // Skipped in sanitizer builds.
  GTEST_SKIP() << "a matter of volume: the sanitizers find nothing more in it and only slow it down many times";
#endif
  Site site;
  // In the old LEDGER each column but ID is NULL where the row number is a multiple of its own
  // prime (11 for NAME up to 43 for LARGE_NO), so row 143 = 11 × 13 has both NAME and CODE NULL.
  site.Create("create table LEDGER (ID integer not null primary key, NAME varchar(40), CODE char(6), "
              "AMOUNT numeric(15,2), RATIO double precision, STAMPED timestamp, SMALL_NO smallint, DAY_DATE date, "
              "CLOCK time, LARGE_NO bigint);\ncommit;\n" + kLedgerRows,
              // The same columns in another order.
              "create table LEDGER (LARGE_NO bigint, CLOCK time, DAY_DATE date, SMALL_NO smallint, "
              "STAMPED timestamp, RATIO double precision, AMOUNT numeric(15,2), CODE char(6), NAME varchar(40), "
              "ID integer not null primary key);");
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  const std::string carried = LedgerChecksums(site.DbPath());
  EXPECT_TRUE(carried.starts_with("200000|200000|")) << carried;
  // The whole checksum line, the row hash included, must equal the archive's, which still holds
  // the old rows.
  EXPECT_EQ(carried, LedgerChecksums(TheArchive(site)));
}

struct Document {
  int id;
  std::string binary;
  std::string text;  // UTF-8
};

// Bytes of every value in an order that does not repeat, so that a lost, doubled or swapped segment shows.
std::string BinaryContent(std::size_t size, std::uint32_t seed) {
  // The first 256 bytes are 0 to 255 once each, so every byte value occurs; the rest are the top
  // byte of a linear congruential generator seeded per document.
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(i < 256 ? i : state >> 24);
  }
  return bytes;
}

// Numbered Japanese lines of at least `size` bytes; their varying lengths put characters across segment
// boundaries.
std::string JapaneseText(std::size_t size) {
  std::string text;
  // The line numbers get more digits as they grow, so the line lengths keep changing.
  for (int line = 1; text.size() < size; ++line) {
    text += "第" + std::to_string(line) + "行：日本語のテキスト、カタカナと漢字を含む。\r\n";
  }
  return text;
}

std::size_t CharactersOf(const std::string& utf8) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character: "第"
  // is three bytes and counts as one.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// HostName is left unset, unlike the connection in RefusesToMoveADatabaseInUse, which goes through
// the server.
void ConnectEmbedded(db::Connection& connection, const std::string& path) {
  connection.Database = path;
  connection.User = Server().user;
  connection.Password = Server().password;
  connection.Connect();
}

// Through the database layer: isql has no way to write bytes of every value in a BLOB.
void AppendDocuments(const std::string& path, const std::vector<Document>& documents) {
  db::Connection connection;
  ConnectEmbedded(connection, path);
  db::Query query(connection);
  // The query has to be live to take Append and Post; each Post adds one row.
  query.RequestLive = true;
  query.SetSQL("select ID, BIN, TXT from DOCS");
  query.Open();
  for (const Document& document : documents) {
    query.Append();
    query.FieldByName("ID").SetValue(std::int64_t{document.id});
    query.FieldByName("BIN").SetValue(db::Bytes{document.binary});
    // The text is set as NativeText, and the binary as Bytes, so each goes into its column in its
    // own form.
    query.FieldByName("TXT").SetValue(db::NativeText{document.text});
    query.Post();
  }
}

TEST_F(Restructure, CarriesBlobsOfSeveralMegabytesByteForByte) {
  const std::size_t megabyte = 1024 * 1024;
  const std::vector<Document> documents = {
      {1, BinaryContent(3 * megabyte + 1, 1), JapaneseText(5 * megabyte)},
      {2, BinaryContent(5 * megabyte + 7, 2), JapaneseText(3 * megabyte)},
      {3, "", ""},  // empty, not NULL
  };
  Site site;
  // The delivered DOCS has its columns in another order.
  site.Create("create table DOCS (ID integer not null primary key, BIN blob sub_type binary, "
              "TXT blob sub_type text);",
              "create table DOCS (TXT blob sub_type text, ID integer not null primary key, "
              "BIN blob sub_type binary);");
  AppendDocuments(site.DbPath(), documents);
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  std::string lengths;
  for (const Document& d : documents) {
    // Expected per document: id, the binary length, the text's length in bytes and its count of
    // characters.
    lengths += (lengths.empty() ? "" : "|") + std::to_string(d.id) + " " + std::to_string(d.binary.size()) + " " +
               std::to_string(d.text.size()) + " " + std::to_string(CharactersOf(d.text));
  }
  EXPECT_EQ(Column(site.DbPath(), "select ID || ' ' || octet_length(BIN) || ' ' || octet_length(TXT) || ' ' || "
                                  "char_length(TXT) from DOCS order by ID"),
            lengths);
  const std::string hashes = "select hash(BIN) || ' ' || hash(TXT) from DOCS order by ID";
  // The hashes of the carried BLOBs must equal those in the archive.
  EXPECT_EQ(Column(site.DbPath(), hashes), Column(TheArchive(site), hashes));

  db::Connection connection;
  ConnectEmbedded(connection, site.DbPath());
  db::Query carried(connection);
  carried.SetSQL("select ID, BIN, TXT from DOCS order by ID");
  carried.Open();
  for (const Document& document : documents) {
    SCOPED_TRACE(document.id);
    ASSERT_FALSE(carried.Eof());
    EXPECT_FALSE(carried.FieldByName("BIN").IsNull());
    EXPECT_TRUE(carried.FieldByName("BIN").AsValue() == db::Value(db::Bytes{document.binary}));
    // TXT is compared as Bytes, so the check is on the exact UTF-8 bytes and not on text that went
    // through a conversion.
    EXPECT_TRUE(carried.FieldByName("TXT").AsValue() == db::Value(db::Bytes{document.text}));
    carried.Next();
  }
}

// A column of each kind with the least and the greatest value it holds, or its awkward ones, and a default
// for the new file's column: a NULL that came in as no value at all would take it.
struct ColumnKind {
  const char* column;
  const char* type;
  const char* low;
  const char* high;
  const char* fallback;
};
// Low and high values per column kind; the floating kinds use the largest negative and a smallest
// positive normal value, and the text kinds empty strings, full-width, multilingual and emoji
// text, and a CRLF.
const ColumnKind kColumnKinds[] = {
    {"C_SMALLINT", "smallint", "-32768", "32767", "1"},
    {"C_INTEGER", "integer", "-2147483648", "2147483647", "1"},
    {"C_BIGINT", "bigint", "-9223372036854775808", "9223372036854775807", "1"},
    {"C_NUMERIC4", "numeric(4,1)", "-3276.8", "3276.7", "1.5"},
    {"C_NUMERIC9", "numeric(9,2)", "-21474836.48", "21474836.47", "1.5"},
    {"C_NUMERIC18", "numeric(18,4)", "-922337203685477.5808", "922337203685477.5807", "1.5"},
    {"C_DOUBLE", "double precision", "-1.7976931348623157e308", "1e-307", "1.5"},
    {"C_FLOAT", "float", "cast(-3.4028234e38 as float)", "cast(1.17549435e-38 as float)", "1.5"},
    {"C_DATE", "date", "date '0001-01-01'", "date '9999-12-31'", "'2000-01-01'"},
    {"C_TIME", "time", "time '00:00:00'", "time '23:59:59.9999'", "'12:00:00'"},
    {"C_TIMESTAMP", "timestamp", "timestamp '1800-06-15 13:14:15.678'", "timestamp '9999-12-31 23:59:59.9999'",
     "'2000-01-01 12:00:00'"},
    {"C_CHAR", "char(10)", "''", "'ＡＢＣＤＥＦＧＨＩＪ'", "'x'"},
    {"C_VARCHAR", "varchar(20)", "''", "'Ünïcödé 한글 😀 日本語'", "'x'"},
    {"C_TEXT", "blob sub_type text", "''", "'二行の' || ascii_char(13) || ascii_char(10) || 'テキスト 😀'",
     "'x'"},
    {"C_BINARY", "blob sub_type binary", "x''", "x'00FF7F80'", "x'01'"},
    {"C_BOOLEAN", "boolean", "false", "true", "true"},
};

// Per column: whether row 1 holds NULL, row 2 the low value and row 3 the high one, as "C_INTEGER 111".
std::string KindsHeld(const std::string& path) {
  std::string select;
  for (const ColumnKind& kind : kColumnKinds) {
    const std::string c = kind.column;
    // One select per column joined by "union all", each yielding e.g. "C_INTEGER 111": the NULL in
    // row 1, the low value in row 2 and the high value in row 3 each found once; "is not distinct
    // from" makes the comparisons take NULL into account.
    select += (select.empty() ? "" : " union all ") + std::string("select '") + c + " ' || " +
              "sum(iif(ID = 1 and " + c + " is null, 1, 0)) || " +
              "sum(iif(ID = 2 and " + c + " is not distinct from " + kind.low + ", 1, 0)) || " +
              "sum(iif(ID = 3 and " + c + " is not distinct from " + kind.high + ", 1, 0)) from KINDS";
  }
  return Column(path, select);
}

TEST_F(Restructure, CarriesNullsAndTheExtremesOfEveryKindOfColumn) {
  std::string oldColumns, newColumns, lows, highs, held;
  for (const ColumnKind& kind : kColumnKinds) {
    oldColumns += std::string(", ") + kind.column + " " + kind.type;
    // The new column has a default, so a NULL carried as an omitted value would turn into the
    // fallback, and the first flag would drop to 0.
    newColumns += std::string(", ") + kind.column + " " + kind.type + " default " + kind.fallback;
    lows += std::string(", ") + kind.low;
    highs += std::string(", ") + kind.high;
    held += (held.empty() ? "" : "|") + std::string(kind.column) + " 111";
  }
  Site site;
  // Row 1 is inserted with only its ID, so every other column in it is NULL.
  site.Create("create table KINDS (ID integer not null primary key" + oldColumns + ");\n" +
                  "insert into KINDS (ID) values (1);\ninsert into KINDS values (2" + lows + ");\n" +
                  "insert into KINDS values (3" + highs + ");",
              "create table KINDS (ID integer not null primary key" + newColumns + ");");
  // Checked on the old file before the run, so a difference after it can only come from the
  // carrying.
  ASSERT_EQ(KindsHeld(site.DbPath()), held);
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  EXPECT_EQ(KindsHeld(site.DbPath()), held);
}

// A column whose type the new structure changed, with the value the old file holds and the text of the
// value the new file must hold.
struct TypeChange {
  const char* column;
  const char* oldType;
  const char* newType;
  const char* oldValue;
  const char* converted;
};
const TypeChange kTypeChanges[] = {
    {"INT_TO_TEXT", "integer", "varchar(10)", "42", "42"},
    {"NEGATIVE_TO_TEXT", "integer", "varchar(10)", "-7", "-7"},
    {"TEXT_TO_INT", "varchar(10)", "integer", "'17'", "17"},
    {"TEXT_TO_NUMERIC", "varchar(10)", "numeric(9,2)", "'-3.5'", "-3.50"},
    {"NUMERIC_TO_INT", "numeric(10,2)", "integer", "2.50", "3"},
    {"INT_TO_NUMERIC", "integer", "numeric(10,2)", "42", "42.00"},
    {"SMALL_TO_BIG", "smallint", "bigint", "-32768", "-32768"},
    {"BIG_TO_INT", "bigint", "integer", "2147483647", "2147483647"},
    {"INT_TO_DOUBLE", "integer", "double precision", "42", "42.00000000000000"},
    {"DOUBLE_TO_TEXT", "double precision", "varchar(30)", "0.1", "0.1000000000000000"},
    {"STAMP_TO_DATE", "timestamp", "date", "'2024-02-29 10:11:12'", "2024-02-29"},
    {"DATE_TO_STAMP", "date", "timestamp", "'2024-02-29'", "2024-02-29 00:00:00.0000"},
    {"TEXT_TO_DATE", "varchar(10)", "date", "'2024-02-29'", "2024-02-29"},
    {"TEXT_TO_BOOLEAN", "varchar(10)", "boolean", "'true'", "TRUE"},
    {"BOOLEAN_TO_TEXT", "boolean", "varchar(10)", "false", "FALSE"},
    // Dates and times are written as the server writes them, to the last digit of their precision.
    {"DATE_TO_TEXT", "date", "varchar(30)", "'2024-02-29'", "2024-02-29"},
    {"TIME_TO_TEXT", "time", "varchar(30)", "'10:11:12.3456'", "10:11:12.3456"},
    {"TEXT_WIDENED", "varchar(5)", "varchar(40)", "'日本語'", "日本語"},
    {"TEXT_TO_BLOB", "varchar(20)", "blob sub_type text", "'日本語のメモ'", "日本語のメモ"},
    {"BLOB_TO_TEXT", "blob sub_type text", "varchar(40)", "'日本語のメモ'", "日本語のメモ"},
};

TEST_F(Restructure, ConvertsAValueToTheTypeOfTheNewColumn) {
  std::string oldColumns, newColumns, values, select, converted, allNull;
  for (const TypeChange& change : kTypeChanges) {
    const std::string c = change.column;
    oldColumns += ", " + c + " " + change.oldType;
    newColumns += ", " + c + " " + change.newType;
    values += std::string(", ") + change.oldValue;
    // Only row 1 holds values; NULL shows as 'null', so a lost value can be told from an empty
    // one.
    select += (select.empty() ? "" : " union all ") + std::string("select '") + c + " ' || coalesce(cast(" + c +
              " as varchar(40)), 'null') from CHANGED where ID = 1";
    converted += (converted.empty() ? "" : "|") + c + " " + change.converted;
    // Row 2 has only its ID, so each changed column must stay NULL there, not become a converted
    // default.
    allNull += " and " + c + " is null";
  }
  Site site;
  site.Create("create table CHANGED (ID integer" + oldColumns + ");\ninsert into CHANGED values (1" + values +
                  ");\ninsert into CHANGED (ID) values (2);",
              "create table CHANGED (ID integer" + newColumns + ");");
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  EXPECT_EQ(Column(site.DbPath(), select), converted);
  EXPECT_EQ(Column(site.DbPath(), "select count(*) from CHANGED where ID = 2" + allNull), "1");
}

void ExpectPutBack(const Site& site);

TEST_F(Restructure, PutsTheFilesBackWhenAValueDoesNotFitTheNewColumnType) {
  struct Misfit {
    const char* what;
    const char* oldType;
    const char* newType;
    const char* value;
  };
  // Each value fails conversion to the new type: text that is not a number, text longer than five
  // characters, a bigint beyond the integer range, and 29 February of a year that is not a leap
  // year.
  const Misfit misfits[] = {
      {"no number", "varchar(10)", "integer", "'abc'"},
      {"too long", "varchar(20)", "varchar(5)", "'longer than five'"},
      {"too large", "bigint", "integer", "3000000000"},
      {"no date", "varchar(10)", "date", "'2023-02-29'"},
  };
  for (const Misfit& misfit : misfits) {
    SCOPED_TRACE(misfit.what);
    Site site;
    const std::string changed = "create table CHANGED (ID integer, VAL ";
    site.Create(kSimpleTable + kSimpleRows + changed + misfit.oldType + ");\ninsert into CHANGED values (1, " +
                    misfit.value + ");",
                kSimpleTable + changed + misfit.newType + ");");
    Settings("", site.DbPath());
    EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
    ExpectPutBack(site);
    // The old CHANGED row is still there after the put-back.
    EXPECT_EQ(Column(site.DbPath(), "select count(*) from CHANGED"), "1");
    // As the caller of a run that raised finds it, and as TearDown leaves it.
    fDbRestructure->Busy = false;
    fDbRestructure->Close();
  }
}

TEST_F(Restructure, MatchesColumnsByTheirExactSpelling) {
  Site site;
  // NAME takes 'upper' and "Name" takes 'mixed'; "name" has no column in the old file with its
  // spelling, so it stays NULL.
  site.Create("create table T (NAME varchar(10), \"Name\" varchar(10));\ninsert into T values ('upper', 'mixed');",
              "create table T (\"Name\" varchar(10), NAME varchar(10), \"name\" varchar(10));");
  Settings("", site.DbPath());
  fDbRestructure->RunRestructure();
  EXPECT_EQ(Column(site.DbPath(), "select NAME || ' ' || \"Name\" || ' ' || coalesce(\"name\", 'null') from T"),
            "upper mixed null");
}

TEST_F(Restructure, GivesAddedColumnsTheirDefaultsAndDropsRemovedOnes) {
  Site site;
  site.Create(R"SQL(
create table PEOPLE (ID integer not null primary key, NAME varchar(20), "Remark" varchar(20), GONE integer,
  "gone too" varchar(5));
insert into PEOPLE values (1, 'first', 'quoted', 5, 'x');
insert into PEOPLE values (2, 'ユーザー', null, null, null);
)SQL",
              // Another order, and the added columns between the carried ones.
              R"SQL(
create domain QUANTITY integer default 3 not null;
create table PEOPLE ("Remark" varchar(20), ADDED_INT integer default 7 not null,
  ADDED_TEXT varchar(10) default 'なし', ADDED_NUMERIC numeric(9,2) default 1.25, ADDED_DATE date default '2001-02-03',
  ADDED_STAMP timestamp default '2001-02-03 04:05:06', ADDED_FLAG boolean default true, ADDED_CHAR char(3) default 'ab',
  ADDED_DOMAIN QUANTITY, ADDED_NONE integer, NAME varchar(20), ID integer not null primary key);
)SQL");
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  const std::string& db = site.DbPath();
  EXPECT_EQ(Column(db, "select ID || ' ' || NAME || ' ' || coalesce(\"Remark\", 'null') from PEOPLE order by ID"),
            "1 first quoted|2 ユーザー null");
  // The same defaults in both rows; char(3) pads 'ab' to 'ab ', which the brackets show.
  EXPECT_EQ(Column(db, "select ADDED_INT || ' ' || ADDED_TEXT || ' ' || ADDED_NUMERIC || ' ' || ADDED_DATE || ' ' || "
                       "ADDED_STAMP || ' ' || ADDED_FLAG || ' [' || ADDED_CHAR || '] ' || ADDED_DOMAIN || ' ' || "
                       "coalesce(cast(ADDED_NONE as varchar(9)), 'null') from PEOPLE order by ID"),
            "7 なし 1.25 2001-02-03 2001-02-03 04:05:06.0000 TRUE [ab ] 3 null|"
            "7 なし 1.25 2001-02-03 2001-02-03 04:05:06.0000 TRUE [ab ] 3 null");
}

TEST_F(Restructure, LeavesComputedColumnsOfTheNewFileToTheirComputation) {
  Site site;
  // TOTAL is stored and NEXT_QTY computed in the old file; in the new one it is the other way
  // round.
  site.Create("create table ORDERS (ID integer not null primary key, PRICE numeric(10,2), TOTAL numeric(12,2), "
              "QTY integer, NEXT_QTY computed by (QTY + 1));\n"
              "insert into ORDERS values (1, 10.50, 999, 4);\ninsert into ORDERS values (2, null, 999, null);",
              // TOTAL is computed now, NEXT_QTY stored.
              "create table ORDERS (ID integer not null primary key, PRICE numeric(10,2), QTY integer, "
              "TOTAL computed by (PRICE * QTY), NEXT_QTY integer);");
  Settings("", site.DbPath());

  fDbRestructure->RunRestructure();

  EXPECT_EQ(Column(site.DbPath(), "select ID || ' ' || coalesce(cast(TOTAL as varchar(20)), 'null') || ' ' || "
                                  "coalesce(cast(NEXT_QTY as varchar(9)), 'null') "
                                  "from ORDERS order by ID"),
            "1 42.00 5|2 null null");
}

struct FileNameCase {
  const char* dbName;
  const char* newName;
  const char* archivePrefix;
};

TEST_F(Restructure, NamesItsFilesFromTheDatabasePath) {
  // The expected names from a database path: "DATA" gives "DATA_New" in New and archives starting
  // "DATA_Old_"; "A.FDB.FDB" gives "A_New.FDB" and "A_Old_".
  const FileNameCase cases[] = {{"DATA", "DATA_New", "DATA_Old_"}, {"A.FDB.FDB", "A_New.FDB", "A_Old_"}};
  for (const FileNameCase& c : cases) {
    SCOPED_TRACE(c.dbName);
    Site site(c.dbName);
    // The delivered file is created under the name the case expects, not through Site::Create, so
    // a wrong name leaves it in New and the check below fails.
    Site::CreateDatabase(site.DbPath(), kSimpleTable + kSimpleRows);
    Site::CreateDatabase(site.Folder() + "/New/" + c.newName, kSimpleTable);
    Settings("", site.DbPath());
    fDbRestructure->RunRestructure();
    EXPECT_FALSE(fs::exists(site.Folder() + "/New/" + c.newName));
    ASSERT_EQ(site.Archives().size(), 1u);
    EXPECT_TRUE(site.Archives()[0].starts_with(c.archivePrefix));
    EXPECT_EQ(Column(site.DbPath(), "select count(*) from T"), "3");
  }
}

TEST_F(Restructure, DoesNothingForARemoteHostOrWithoutADeliveredFile) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  // A host with spaces around it, or an address, is taken as remote: the run leaves the delivered
  // file in New, where the empty host and the two spellings of "localhost" in RestructureCarries
  // do carry the data.
  for (const char* host : {" localhost", "localhost ", "127.0.0.1"}) {
    Settings(host, site.DbPath());
    fDbRestructure->RunRestructure();
    EXPECT_TRUE(fs::exists(site.NewFile())) << host;
  }
  fs::remove(site.NewFile());
  Settings("", site.DbPath());
  fDbRestructure->RunRestructure();
  // Without a delivered file nothing is moved: not even the Old folder is created, and the data
  // stays.
  EXPECT_FALSE(fs::exists(site.OldFolder()));
  EXPECT_EQ(Column(site.DbPath(), "select count(*) from T"), "3");
}

// After a failure the old database is back at its path with all its rows, and the delivered file in New.
void ExpectPutBack(const Site& site) {
  EXPECT_EQ(Column(site.DbPath(), "select ID || NAME from T order by ID"), "1one|2two|3three");
  EXPECT_TRUE(fs::exists(site.NewFile()));
  EXPECT_TRUE(site.Archives().empty());
}

std::string RenameMessage(const std::string& from, const std::string& to) {
  // The text of the error box shown when a rename fails, from and to the full paths.
  return "ファイル名が変更できません\r変更前="_sj + from + "\r変更後="_sj + to +
         "\r全てのPCで該当するソフトを終了してください。"_sj;
}

TEST_F(Restructure, PutsTheFilesBackWhenTheDeliveredFileCannotBeRenamed) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  // A foreign file already stands where the delivered file is to be renamed, so that rename fails;
  // it must still hold its content afterwards.
  std::ofstream(site.IngFile()) << "someone else's";
  Settings("", site.DbPath());
  ModalAnswerer answers({ClickButton("OK")});
  fDbRestructure->RunRestructure();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "エラー"_sj);
  EXPECT_EQ(answers.Seen()[0].text, RenameMessage(site.NewFile(), site.IngFile()));
  ExpectPutBack(site);
  EXPECT_EQ(ReadFile(site.IngFile()), "someone else's");
}

TEST_F(Restructure, PutsTheFilesBackWhenTheOldFileCannotBeConnected) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  const std::string delivered = ReadFile(site.NewFile());
  // "localhost" makes the run attach through the server, which refuses the wrong password, and the
  // run raises the database error.
  Settings("localhost", site.DbPath(), "wrong password");
  EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
  // The error goes on to the caller with the window done, so that the program can end.
  EXPECT_FALSE(fDbRestructure->Busy);
  EXPECT_FALSE(fDbRestructure->Visible());
  ExpectPutBack(site);
  EXPECT_TRUE(ReadFile(site.NewFile()) == delivered);  // untouched, byte for byte
}

TEST_F(Restructure, PutsTheFilesBackWhenTheDeliveredFileCannotBeConnected) {
  Site site;
  Site::CreateDatabase(site.DbPath(), kSimpleTable + kSimpleRows);
  std::ofstream(site.NewFile()) << "no database";
  Settings("", site.DbPath());
  EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
  ExpectPutBack(site);
  EXPECT_EQ(ReadFile(site.NewFile()), "no database");
}

TEST_F(Restructure, PutsTheFilesBackWhenARowDoesNotFitTheNewStructure) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows,
              "create table T (ID integer not null primary key check (ID < 3), NAME varchar(20));");
  Settings("", site.DbPath());
  EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
  ExpectPutBack(site);
  // Rows are committed in batches: the batch of the failing row left nothing behind.
  EXPECT_EQ(Column(site.NewFile(), "select count(*) from T"), "0");
  // The delivered file goes back with the forced writes it came with.
  EXPECT_EQ(Column(site.NewFile(), "select mon$forced_writes from mon$database"), "1");
}

TEST_F(Restructure, AUserWhoMayNotChangeForcedWritesFillsTheFileAsDelivered) {
  const std::string granted = kSimpleTable + "grant all on T to public;\n";
  Site site;
  // The grant lets a user other than the owner read and write T.
  site.Create(granted + kSimpleRows, granted);
  Settings("", site.DbPath());
  // The run goes on with this user: the rows are carried and the file keeps the forced writes it
  // was delivered with.
  fDatabaseDef->EditUser.SetText("CLERK");  // neither SYSDBA nor the owner
  fDbRestructure->RunRestructure();
  EXPECT_EQ(Column(site.DbPath(), "select NAME from T order by ID"), "one|two|three");
  EXPECT_EQ(Column(site.DbPath(), "select mon$forced_writes from mon$database"), "1");
  EXPECT_FALSE(fs::exists(site.NewFile()));
}

TEST_F(Restructure, PutsTheFilesBackWhenAllFinalRenamesFail) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  Settings("", site.DbPath());
  // The filled file is held by someone else through all ten attempts, and let go once the old database is
  // back, so that it can go back to New.
  int holder = -1;
  bool released = false;
  // The label's counter shows the attempt at the final rename: at the first attempt an exclusive
  // lock is taken on the filled file, and it is released only at the tenth once the old database
  // is back at its path, so that every attempt fails and the filled file can then go back to New.
  Poller poller([&] {
    std::string label = fDbRestructure->LabelInfoDsp.Caption();
    if (holder < 0 && !released && label == "終了処理中　1"_sj) {
      holder = open(site.IngFile().c_str(), O_RDONLY);
      // An ASSERT in the lambda leaves only the lambda, not the test.
      ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    if (holder >= 0 && label == "終了処理中　10"_sj && fs::exists(site.DbPath())) {
      close(holder);
      holder = -1;
      released = true;
    }
  });
  ModalAnswerer answers({ClickButton("OK")});
  fDbRestructure->RunRestructure();
  EXPECT_TRUE(released);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, RenameMessage(site.IngFile(), site.DbPath()));
  ExpectPutBack(site);
  // Once put back, the filled file is no longer there.
  EXPECT_FALSE(fs::exists(site.IngFile()));
}

TEST_F(Restructure, RefusesToMoveADatabaseInUse) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  // A server attachment holds the old database open through the whole run, so it cannot be moved
  // to Old.
  db::Connection user;
  user.HostName = Server().host;
  user.Port = Server().port;
  user.Database = site.DbPath();
  user.User = Server().user;
  user.Password = Server().password;
  user.Connect();
  Settings("", site.DbPath());
  ModalAnswerer answers({ClickButton("OK")});
  fDbRestructure->RunRestructure();
  user.Disconnect();
  ASSERT_EQ(answers.Seen().size(), 1u);
  // The archive's name holds a stamp that cannot be known in advance, so only the start and the
  // end of the message are checked.
  EXPECT_TRUE(answers.Seen()[0].text.starts_with("ファイル名が変更できません\r変更前="_sj + site.DbPath() +
                                                 "\r変更後="_sj + site.OldFolder() + "/DATA_Old_"));
  EXPECT_TRUE(answers.Seen()[0].text.ends_with(".FDB\r全てのPCで該当するソフトを終了してください。"_sj));
  ExpectPutBack(site);
}

TEST_F(Restructure, RefusesToCloseWhileBusy) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  Settings("", site.DbPath());
  bool asked = false;
  // Asks the window to close once, as soon as it is shown; the window answers with a box without a
  // caption, and the run carries on to the end.
  Poller poller([&] {
    if (!asked && fDbRestructure->Visible()) {
      asked = true;
      fDbRestructure->Close();
    }
  });
  ModalAnswerer answers({ClickButton("OK")});
  fDbRestructure->RunRestructure();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "");
  EXPECT_EQ(answers.Seen()[0].text, "実行中しばらくお待ち下さい"_sj);
  EXPECT_EQ(Column(site.DbPath(), "select count(*) from T"), "3");
  EXPECT_FALSE(fs::exists(site.NewFile()));
}

TEST_F(Restructure, RecoversAnInterruptedRunWhoseDeliveredFileWasReplaced) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  // An interrupted run: the database archived, the delivered file being filled; meanwhile a newer release.
  fs::create_directories(site.OldFolder());
  fs::copy_file(site.DbPath(), site.OldFolder() + "/DATA_Old_2020-01-01_00-00-00.FDB");
  fs::rename(site.DbPath(), site.OldFolder() + "/DATA_Old_2021-01-01_00-00-00.FDB");
  fs::rename(site.NewFile(), site.IngFile());
  Site::CreateDatabase(site.NewFile(), kSimpleTable + "alter table T add EXTRA integer default 9;");
  Settings("", site.DbPath());
  fDbRestructure->RunRestructure();
  EXPECT_FALSE(fs::exists(site.IngFile()));
  EXPECT_FALSE(fs::exists(site.NewFile()));
  // The newer delivery is what the database is restructured with: every row carries EXTRA 9.
  EXPECT_EQ(Column(site.DbPath(), "select ID || NAME || EXTRA from T order by ID"), "1one9|2two9|3three9");
  std::vector<std::string> archives = site.Archives();
  ASSERT_EQ(archives.size(), 3u);
  // The half-filled file is moved to Old under "DATA_Ing_" with the same stamp as the other
  // DATA_Old_ archive; "Ing" sorts ahead of "Old", so it comes first.
  EXPECT_EQ(archives[0], "DATA_Ing_" + archives[2].substr(std::string("DATA_Old_").size()));
  EXPECT_EQ(archives[1], "DATA_Old_2020-01-01_00-00-00.FDB");
}

TEST_F(Restructure, CompletesAfterARunKilledWhileCopying) {
  Site site;
  // Many more rows than are carried when the kill comes.
  std::string rows = "set term ^;\nexecute block as declare i integer = 4; begin while (i < 300000) do begin "
                     "insert into T values (:i, 'row'); i = i + 1; end end^\nset term ;^\n";
  // 3 rows plus IDs 4 to 299999 give 299999 rows in T.
  site.Create(kSimpleTable + kSimpleRows + rows, kSimpleTable);
  {
    // Killed from inside the copy, once batches of rows have been committed.
    testing_support::ProcessResult killed = testing_support::RunProcess(
        {DBRESTRUCTURE_RUN_PATH, "", site.DbPath(), Server().user, Server().password, "20000"});
    EXPECT_EQ(killed.signal, SIGKILL) << killed.output << killed.errors;
  }
  // At the kill the database was archived and the delivered file taken for filling, so neither of
  // their paths exists.
  EXPECT_FALSE(fs::exists(site.DbPath()));
  EXPECT_FALSE(fs::exists(site.NewFile()));
  // Killed before the copy was complete: not all rows are in the delivered file.
  const int carried = std::stoi(Column(site.IngFile(), "select count(*) from T"));
  EXPECT_LT(carried, 299999);

  Settings("", site.DbPath());
  fDbRestructure->RunRestructure();
  EXPECT_FALSE(fs::exists(site.IngFile()));
  EXPECT_FALSE(fs::exists(site.NewFile()));
  // The next run carries every row once: 299999 rows, 299999 distinct IDs.
  EXPECT_EQ(Column(site.DbPath(), "select count(*) || ' ' || count(distinct ID) from T"), "299999 299999");
  EXPECT_EQ(Column(site.DbPath(), "select mon$forced_writes from mon$database"), "1");
  EXPECT_EQ(site.Archives().size(), 1u);  // the first archive went back and was archived again
}

// ---- the recorded plan: a run killed at each of its steps, and the next start ----

// Japanese text, BLOBs and a foreign key; the new structure adds a column with a default.
const std::string kKilledOld = R"SQL(
create table CUSTOMER (ID integer not null primary key, NAME varchar(40), MEMO blob sub_type text);
create table ORDERS (ID integer not null primary key, CUSTOMER_ID integer not null references CUSTOMER (ID),
  ITEM varchar(40));
set term ^;
execute block as declare i integer = 1; begin
  while (i <= 300) do begin
    insert into CUSTOMER values (:i, '顧客' || :i, 'メモ ' || :i || ' ' || lpad('', 2000, '長'));
    insert into ORDERS values (:i, :i, '品物' || :i);
    insert into ORDERS values (1000 + :i, :i, 'item ' || :i);
    i = i + 1;
  end
end^
set term ;^
)SQL";
// The same tables, with RANK added; HasNewStructure looks for it.
const std::string kKilledNew = R"SQL(
create table CUSTOMER (ID integer not null primary key, NAME varchar(40), MEMO blob sub_type text,
  RANK varchar(10) default '一般');
create table ORDERS (ID integer not null primary key, CUSTOMER_ID integer not null references CUSTOMER (ID),
  ITEM varchar(40));
)SQL";
// A new structure that refuses the old rows from ID 250 on: the run fails in the middle of the copy.
const std::string kKilledNewRefusing = R"SQL(
create table CUSTOMER (ID integer not null primary key check (ID < 250), NAME varchar(40),
  MEMO blob sub_type text, RANK varchar(10) default '一般');
create table ORDERS (ID integer not null primary key, CUSTOMER_ID integer not null, ITEM varchar(40));
)SQL";

// The rows of both tables, counted and summed over every column, as isql-fb gives them.
std::string RowsOf(const std::string& db) {
  // Each table's row count and a hash sum over every column, so the carried file can be compared
  // with the old one.
  return Column(db, "select count(*) || ' ' || sum(mod(hash(ID || NAME || MEMO), 1000003)) from CUSTOMER") + " / " +
         Column(db, "select count(*) || ' ' || sum(mod(hash(ID || CUSTOMER_ID || ITEM), 1000003)) from ORDERS");
}

bool HasNewStructure(const std::string& db) {
  return Column(db, "select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'CUSTOMER' and "
                    "RDB$FIELD_NAME = 'RANK'") == "1";
}

std::string ForcedWrites(const std::string& db) { return Column(db, "select mon$forced_writes from mon$database"); }

void SetForcedWrites(const std::string& db, bool on) {
  db::Connection connection;
  connection.Database = db;
  connection.User = Server().user;
  connection.ForceWrites = on;
  // The forced writes flag is set by the connection; the tests afterwards read it back with
  // ForcedWrites.
  connection.Connect();
}

struct KillCase {
  const char* name;
  std::vector<std::string> killedAt;  // one run after the other, each killed once it has recorded this step
  // A rename the last killed run made before it could record it, made here: the files one step ahead of
  // the plan. Null when none.
  std::string RestructureNames::*renamedFrom = nullptr;
  std::string RestructureNames::*renamedTo = nullptr;
  bool refusesARow = false;  // the way back is taken, and taken again by the next start
};

// Lets gtest print a case by its name.
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class RestructureKilled : public Restructure, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RestructureKilled, IsFinishedByTheNextStart) {
  const KillCase& c = GetParam();
  Site site;
  // A refusing case goes back to the old database instead of finishing.
  site.Create(kKilledOld, c.refusesARow ? kKilledNewRefusing : kKilledNew);
  const std::string rows = RowsOf(site.DbPath());
  // The plan is read from the file named for this database; each kill below must leave it at the
  // step asked for.
  RestructurePlan plan(MakeRestructureNames(site.DbPath(), "").PlanFile);
  for (const std::string& step : c.killedAt) {
    // Each child runs embedded and kills itself once its step has been recorded; for a recovery
    // case the second child is the next start, killed on its way back.
    testing_support::ChildProcess run({DBRESTRUCTURE_RUN_PATH, "", site.DbPath(), Server().user, Server().password, step});
    testing_support::ProcessResult killed = run.Wait();
    ASSERT_EQ(killed.signal, SIGKILL) << step << " was not reached:\n" << killed.output << killed.errors;
    ASSERT_TRUE(plan.Step() && StepName(*plan.Step()) == step) << "the plan does not hold " << step;
  }
  if (c.renamedFrom) {
    // The names as the plan recorded them, so the rename hits the archive name that the killed run
    // chose.
    const RestructureNames recorded = plan.Files(MakeRestructureNames(site.DbPath(), ""));
    fs::rename(recorded.*c.renamedFrom, recorded.*c.renamedTo);
  }

  Settings("", site.DbPath());
  if (c.refusesARow) {
    // A refusing case still raises on the next start, after it has put the files back.
    EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
  } else {
    fDbRestructure->RunRestructure();
  }

  EXPECT_FALSE(plan.Exists());
  EXPECT_FALSE(fs::exists(site.IngFile()));
  // Whether finished or put back, the database at its path holds exactly the old rows, with forced
  // writes on, and the plan is gone.
  EXPECT_EQ(RowsOf(site.DbPath()), rows);
  EXPECT_EQ(HasNewStructure(site.DbPath()), !c.refusesARow);
  EXPECT_EQ(ForcedWrites(site.DbPath()), "1");
  if (c.refusesARow) {
    // After a put-back the delivered file is back in New with its structure, and nothing stays
    // archived.
    EXPECT_TRUE(HasNewStructure(site.NewFile()));
    EXPECT_TRUE(site.Archives().empty());
  } else {
    EXPECT_FALSE(fs::exists(site.NewFile()));
    ASSERT_EQ(site.Archives().size(), 1u);
    EXPECT_EQ(RowsOf(site.OldFolder() + "/" + site.Archives()[0]), rows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RestructureKilled,
    ::testing::Values(
        KillCase{"Planned", {"Planned"}},
        KillCase{"PlannedAndArchived", {"Planned"}, &RestructureNames::DbPath, &RestructureNames::OldFile},
        KillCase{"Archived", {"Archived"}},
        KillCase{"ArchivedAndDeliveredTaken", {"Archived"}, &RestructureNames::NewFile, &RestructureNames::IngFile},
        KillCase{"Filling", {"Filling"}},
        KillCase{"Filled", {"Filled"}},
        KillCase{"FilledAndInPlace", {"Filled"}, &RestructureNames::IngFile, &RestructureNames::DbPath},
        KillCase{"InPlace", {"InPlace"}},
        // The next start killed while it takes the way back.
        KillCase{"RecoveryArchiveBack", {"Filling", "ArchiveBack"}},
        KillCase{"RecoveryDeliveredBack", {"Filling", "DeliveredBack"}},
        // Killed while it puts the files back after a row the new structure refuses.
        KillCase{"PutBackArchiveBack", {"ArchiveBack"}, nullptr, nullptr, true},
        KillCase{"PutBackDeliveredBack", {"DeliveredBack"}, nullptr, nullptr, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

TEST_F(Restructure, APlanThatCannotBeWrittenMovesNothing) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows, kSimpleTable);
  // A folder where the plan file belongs makes writing the plan fail; the error box names the plan
  // file and no file is moved.
  fs::create_directory(MakeRestructureNames(site.DbPath(), "").PlanFile);  // a folder where the plan belongs
  Settings("", site.DbPath());
  ModalAnswerer answers({ClickButton("OK")});
  fDbRestructure->RunRestructure();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "エラー"_sj);
  EXPECT_NE(answers.Seen()[0].text.find("DATA_Restructure.ini"), std::string::npos) << answers.Seen()[0].text;
  ExpectPutBack(site);
}

// The finished database has its forced writes on whatever the delivered file came with, except for a user
// who may not change them.
TEST_F(Restructure, ForcedWritesAreOnAtTheEndOfARunWhereTheUserMayTurnThemOn) {
  const std::string granted = kSimpleTable + "grant all on T to public;\n";
  struct {
    const char* user;
    const char* forcedWrites;
  } cases[] = {{"SYSDBA", "1"}, {"CLERK", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Site site;
    site.Create(granted + kSimpleRows, granted);
    SetForcedWrites(site.NewFile(), false);
    Settings("", site.DbPath());
    fDatabaseDef->EditUser.SetText(c.user);
    fDbRestructure->RunRestructure();
    EXPECT_EQ(Column(site.DbPath(), "select NAME from T order by ID"), "one|two|three");
    EXPECT_EQ(ForcedWrites(site.DbPath()), c.forcedWrites);
  }
}

TEST_F(Restructure, ForcedWritesAreOnAfterAPutBack) {
  Site site;
  site.Create(kSimpleTable + kSimpleRows,
              "create table T (ID integer not null primary key check (ID < 3), NAME varchar(20));");
  // Both files start with forced writes off, and after the put-back both have them on.
  SetForcedWrites(site.DbPath(), false);
  SetForcedWrites(site.NewFile(), false);
  Settings("", site.DbPath());
  EXPECT_THROW(fDbRestructure->RunRestructure(), db::DatabaseError);
  ExpectPutBack(site);
  EXPECT_EQ(ForcedWrites(site.DbPath()), "1");
  EXPECT_EQ(ForcedWrites(site.NewFile()), "1");
}

}  // namespace
