// Queries against the private server and embedded: results read in full and forward-only, bound parameters,
// types and conversions, BLOBs, live editing, and rows copied between two databases in their native form.
#include "platform/db/query.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/text/sjis.h"
#include "tests/support/session.h"

namespace {

using testing_support::Attachment;
using testing_support::Pattern;
using testing_support::Session;

std::string ReadAll(db::BlobReader& reader) {
  std::string content;
  char buffer[100000];
  while (std::size_t n = reader.Read(buffer, sizeof buffer)) content.append(buffer, n);
  return content;
}

db::Value DateTimeValue(const text::DateTimeParts& parts) {
  return text::EncodeDateTime(parts);
}

class QueryTest : public ::testing::TestWithParam<Attachment> {
 protected:
  std::unique_ptr<Session> session;
  std::unique_ptr<db::Query> query;

  void Start(const std::string& script) {
    session = std::make_unique<Session>(GetParam(), script);
    query = std::make_unique<db::Query>(session->connection);
  }
  void Open(const std::string& cp932Sql, bool live = false) {
    query->RequestLive = live;
    query->SetSQL(cp932Sql);
    query->Open();
  }
  // isql-fb on the file, after the test's connection let go of it.
  std::string Scalar(const std::string& select) {
    session->connection.Disconnect();
    return session->database.Scalar(select);
  }
};

TEST_P(QueryTest, QuotedJapaneseColumnNames) {
  Start(R"(create table dsoft ("No" integer, "ファイル名" varchar(50), "ファイルサイズ" integer);
           insert into dsoft values (1, '販売管理.exe', 4096);)");
  Open(R"(SELECT "No","ファイル名","ファイルサイズ" FROM dsoft)"_sj);
  ASSERT_EQ(query->FieldCount(), 3);
  EXPECT_EQ(query->FieldAt(1).FieldName(), "ファイル名"_sj);
  EXPECT_EQ(query->FieldByName("ファイル名"_sj).AsString(), "販売管理.exe"_sj);
  EXPECT_EQ(query->FieldByName("ファイルサイズ"_sj).AsInteger(), 4096);
  EXPECT_EQ(query->FieldByName("no").AsInteger(), 1);  // names compare in either letter case
  EXPECT_EQ(query->FindField("ファイル"_sj), nullptr);
  EXPECT_THROW(query->FieldByName("ファイル"_sj), db::DatabaseError);
}

TEST_P(QueryTest, ValuesOfEveryTypeInTheirNativeForm) {
  Start(R"(create table t (i integer, s smallint, b bigint, n numeric(15,2), d double precision, c char(6),
                          v varchar(20), dt date, tm time, ts timestamp, u varchar(10), o char(3) character set octets);
           insert into t values (-7, 12, 9000000000, -1234.50, 0.25, 'ab', 'ab  ', '1858-11-17', '09:05:07.123',
                                 '2006-04-01 09:05:07.123', '𠮷😀', 'xyz');)");
  Open("select * from t");
  ASSERT_EQ(query->RecordCount(), 1);
  auto value = [&](const char* name) { return query->FieldByName(name).AsValue(); };
  EXPECT_EQ(value("I"), db::Value(std::int64_t{-7}));
  EXPECT_EQ(value("S"), db::Value(std::int64_t{12}));
  EXPECT_EQ(value("B"), db::Value(std::int64_t{9000000000}));
  EXPECT_EQ(value("N"), db::Value(db::Scaled{-123450, -2}));
  EXPECT_EQ(value("D"), db::Value(0.25));
  EXPECT_EQ(value("C"), db::Value(db::NativeText{"ab"}));  // CHAR without its padding
  EXPECT_EQ(value("V"), db::Value(db::NativeText{"ab  "}));
  EXPECT_EQ(value("DT"), DateTimeValue({1858, 11, 17}));
  EXPECT_EQ(value("TM"), DateTimeValue({1899, 12, 30, 9, 5, 7, 123}));
  EXPECT_EQ(value("TS"), DateTimeValue({2006, 4, 1, 9, 5, 7, 123}));
  EXPECT_EQ(value("U"), db::Value(db::NativeText{"𠮷😀"}));
  EXPECT_EQ(value("O"), db::Value(db::Bytes{"xyz"}));

  EXPECT_EQ(query->FieldByName("N").AsString(), "-1234.5");
  EXPECT_EQ(query->FieldByName("C").AsString(), "ab");
  EXPECT_EQ(query->FieldByName("U").AsString(), "??");  // outside CP932, only in the text form
  EXPECT_EQ(query->FieldByName("DT").AsString(), "1858/11/17");
  EXPECT_EQ(query->FieldByName("TS").AsString(), "2006/04/01 9:05:07");
  EXPECT_EQ(query->FieldByName("N").AsInteger(), -1235);
  EXPECT_DOUBLE_EQ(query->FieldByName("N").AsFloat(), -1234.5);
  EXPECT_EQ(query->FieldByName("TS").AsDateTime(), text::EncodeDateTime({2006, 4, 1, 9, 5, 7, 123}));
}

TEST_P(QueryTest, NullsOfEveryType) {
  Start(R"(create table t (i integer, n numeric(9,3), v varchar(5), ts timestamp, b blob);
           insert into t values (null, null, null, null, null);)");
  Open("select * from t");
  for (int i = 0; i < query->FieldCount(); ++i) {
    db::Field& field = query->FieldAt(i);
    EXPECT_TRUE(field.IsNull()) << field.FieldName();
    EXPECT_EQ(field.AsValue(), db::Value()) << field.FieldName();
    EXPECT_EQ(field.AsString(), "") << field.FieldName();
    EXPECT_EQ(field.AsInteger(), 0) << field.FieldName();
  }
  EXPECT_EQ(ReadAll(*query->OpenBlob("B")), "");
}

TEST_P(QueryTest, ConversionsThatHaveNoResultRaise) {
  Start(R"(create table t (v varchar(10), i integer); insert into t values ('abc', 5); insert into t values ('42', 6);)");
  Open("select * from t");
  try {
    query->FieldByName("V").AsInteger();
    FAIL() << "'abc' converted to an integer";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(e.Message().find("'abc' is not a valid integer value"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(query->FieldByName("V").AsFloat(), db::DatabaseError);
  EXPECT_THROW(query->FieldByName("I").AsDateTime(), db::DatabaseError);
  query->Next();
  EXPECT_EQ(query->FieldByName("V").AsInteger(), 42);
}

// A caller that handles what Firebird refused must not mistake the program's own mistakes for it.
TEST_P(QueryTest, TheProgramsOwnMistakesAreUsageErrorsAndWhatFirebirdRefusesServerErrors) {
  Start("create table t (v varchar(3), i integer); insert into t values ('abc', 5);");
  Open("select * from t");
  const struct {
    const char* what;
    std::function<void()> call;
  } mistakes[] = {
      {"no such field", [&] { query->FieldByName("NONE"); }},
      {"no such parameter", [&] { query->ParamByName("NONE"); }},
      {"a conversion", [&] { query->FieldByName("V").AsInteger(); }},
      {"a change outside edit state", [&] { query->FieldByName("V").SetAsString("x"); }},
      {"a BLOB that is none", [&] { query->OpenBlob("V"); }},
      {"a closed connection", [&] {
         session->connection.Disconnect();
         query->Open();
       }},
  };
  for (const auto& mistake : mistakes) EXPECT_THROW(mistake.call(), db::UsageError) << mistake.what;

  session->connection.Connect();
  query->SetSQL("select * from missing_table");
  EXPECT_THROW(query->Open(), db::ServerError);
  query->SetSQL("insert into t (v) values ('four')");
  EXPECT_THROW(query->ExecSQL(), db::ServerError);  // too long for the column: the server says so
}

TEST_P(QueryTest, EmptyResultIsOpenWithoutRows) {
  Start("create table t (a integer, b varchar(5));");
  Open("select * from t");
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RecordCount(), 0);
  EXPECT_TRUE(query->Eof());
  EXPECT_EQ(query->RecNo(), 0);
  ASSERT_EQ(query->FieldCount(), 2);
  EXPECT_TRUE(query->FieldByName("B").IsNull());
  EXPECT_EQ(query->FieldByName("B").AsString(), "");
}

TEST_P(QueryTest, RowsInOrderUntilEof) {
  Start("create table t (a integer); insert into t values (1); insert into t values (2);");
  Open("select a from t order by a");
  std::vector<int> seen;
  for (query->First(); !query->Eof(); query->Next()) seen.push_back(query->FieldAt(0).AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(query->RecNo(), 2);  // Eof stays on the last row
}

TEST_P(QueryTest, SqlErrorsRaiseWithTheServersCodesAndLeaveTheQueryClosed) {
  Start("create table t (a integer);");
  query->SetSQL("select * from missing_table");
  try {
    query->Open();
    FAIL() << "opened a missing table";
  } catch (const db::ServerError& e) {
    EXPECT_EQ(e.SqlCode(), -204);
    EXPECT_NE(e.Message().find("MISSING_TABLE"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(query->Active());
  query->SetSQL("delete from t");
  EXPECT_THROW(query->Open(), db::DatabaseError);  // no result set
  EXPECT_NO_THROW(query->ExecSQL());
}

TEST_P(QueryTest, BlobsOfNoBytesAndOfSeveralMegabytesReadByteForByte) {
  Start("create table t (id integer, body blob sub_type binary);");
  const std::string big = Pattern(5 * 1024 * 1024 + 3);
  Open("select * from t", true);
  for (auto [id, content] : {std::pair<int, std::string>{1, ""}, {2, big}}) {
    query->Append();
    query->FieldByName("ID").SetValue(std::int64_t{id});
    query->FieldByName("BODY").SetValue(db::Bytes{content});
    query->Post();
  }
  db::Query reader(session->connection);
  reader.SetSQL("select body from t order by id");
  reader.Open();
  EXPECT_FALSE(reader.FieldAt(0).IsNull());
  EXPECT_EQ(ReadAll(*reader.OpenBlob("BODY")), "");
  reader.Next();
  std::string read = ReadAll(*reader.OpenBlob("BODY"));
  EXPECT_EQ(read.size(), big.size());
  EXPECT_TRUE(read == big);
  EXPECT_TRUE(reader.FieldAt(0).AsValue() == db::Value(db::Bytes{big}));

  // The server holds the same bytes.
  EXPECT_EQ(Scalar("select octet_length(body) from t where id = 2"), std::to_string(big.size()));
  EXPECT_EQ(Scalar("select cast(substring(body from 1000001 for 4) as varchar(4) character set octets) from t "
                   "where id = 2"),
            "CFD6DDE4");
  EXPECT_EQ(Scalar("select octet_length(body) from t where id = 1"), "0");
}

TEST_P(QueryTest, BlobOfAnOpenResultStaysReadableAfterCommit) {
  Start("create table t (body blob sub_type text); insert into t values ('日本語のテキスト');");
  session->connection.AutoCommit = false;
  Open("select body from t");
  session->connection.Commit();
  EXPECT_EQ(query->FieldAt(0).AsString(), "日本語のテキスト"_sj);
  EXPECT_EQ(query->FieldAt(0).AsValue(), db::Value(db::Bytes{"日本語のテキスト"}));
}

TEST_P(QueryTest, BlobOfAClosedConnectionRaisesInsteadOfReadingAnotherAttachment) {
  Start("create table t (body blob); insert into t values ('x');");
  Open("select body from t");
  session->connection.Disconnect();
  session->connection.Connect();
  EXPECT_THROW(query->OpenBlob("BODY"), db::DatabaseError);
}

TEST_P(QueryTest, LiveAppendLeavesUnsetColumnsToTheirDefaultsAndReadsComputedOnes) {
  Start(R"(create table t (id integer, name varchar(20) default 'なし', qty integer default 7,
                          note varchar(10) default 'x', doubled computed by (qty * 2));)");
  Open("select * from t", true);
  EXPECT_TRUE(query->FieldByName("DOUBLED").ReadOnly());
  EXPECT_TRUE(query->FieldByName("DB_KEY").ReadOnly());
  EXPECT_FALSE(query->FieldByName("QTY").ReadOnly());

  query->Append();
  EXPECT_EQ(query->GetState(), db::Query::State::Insert);
  query->FieldByName("ID").SetValue(std::int64_t{1});
  query->FieldByName("NOTE").Clear();  // an explicit NULL is a value: no default
  EXPECT_THROW(query->FieldByName("DOUBLED").SetValue(std::int64_t{3}), db::DatabaseError);
  query->Post();
  EXPECT_EQ(query->GetState(), db::Query::State::Browse);
  EXPECT_EQ(query->RecordCount(), 1);
  EXPECT_EQ(query->FieldByName("NAME").AsString(), "なし"_sj);
  EXPECT_EQ(query->FieldByName("DOUBLED").AsInteger(), 14);
  EXPECT_TRUE(query->FieldByName("NOTE").IsNull());
  EXPECT_EQ(Scalar("select name || '/' || qty || '/' || coalesce(note, 'null') from t"), "なし/7/null");
}

TEST_P(QueryTest, SetAsStringIsConvertedByTheColumnAndEmptyMakesANumberNull) {
  Start("create table t (id integer, margin numeric(5,1), label varchar(10));");
  Open("select * from t", true);
  query->Append();
  query->FieldByName("ID").SetAsString("12");
  query->FieldByName("MARGIN").SetAsString("");
  query->FieldByName("LABEL").SetAsString("余白"_sj);
  query->Post();
  EXPECT_EQ(query->FieldByName("ID").AsValue(), db::Value(std::int64_t{12}));
  EXPECT_TRUE(query->FieldByName("MARGIN").IsNull());
  query->Edit();
  query->FieldByName("MARGIN").SetAsString("1.5");
  query->Post();
  EXPECT_EQ(query->FieldByName("MARGIN").AsValue(), db::Value(db::Scaled{15, -1}));
  query->Edit();
  query->FieldByName("ID").SetAsString("abc");
  EXPECT_THROW(query->Post(), db::DatabaseError);  // the server cannot convert it
}

TEST_P(QueryTest, EditChangesOnlyItsOwnRowByDbKey) {
  Start(R"(create table t (a integer, b varchar(5));
           insert into t values (1, 'same'); insert into t values (1, 'same'); insert into t values (1, 'same');)");
  Open("select a, b from t", true);
  query->Next();
  query->Edit();
  query->FieldByName("B").SetAsString("other");
  query->Post();
  EXPECT_EQ(query->FieldByName("B").AsString(), "other");
  EXPECT_EQ(query->RecNo(), 2);
  EXPECT_EQ(Scalar("select cast(list(b, ',') as varchar(50)) from (select b from t order by b)"), "other,same,same");
}

TEST_P(QueryTest, ATableColumnNamedDbKeyIsAColumnLikeAnyOther) {
  Start(R"(create table t (db_key char(8), b varchar(5));
           insert into t values ('k1', 'x'); insert into t values ('k2', 'x');)");
  Open("select * from t", true);
  EXPECT_FALSE(query->FieldAt(0).ReadOnly());
  query->Next();
  query->Edit();
  query->FieldAt(0).SetAsString("k9");
  query->FieldByName("B").SetAsString("y");
  query->Post();
  EXPECT_EQ(Scalar("select cast(list(trim(db_key) || b, ',') as varchar(50)) from (select db_key, b from t order by 1)"),
            "k1x,k9y");
}

TEST_P(QueryTest, EditWithAliasedTableAndLeftOutColumns) {
  Start("create table t (a integer, b integer default 3); insert into t (a) values (1);");
  Open("select x.a as first_column from t x", true);
  query->Edit();
  query->FieldByName("FIRST_COLUMN").SetValue(std::int64_t{5});
  query->Post();
  EXPECT_EQ(Scalar("select a || '/' || b from t"), "5/3");
}

TEST_P(QueryTest, ReadOnlyResultRefusesChanges) {
  Start("create table t (a integer); insert into t values (1);");
  Open("select a from t");
  EXPECT_TRUE(query->FieldAt(0).ReadOnly());
  EXPECT_THROW(query->Edit(), db::DatabaseError);
  EXPECT_THROW(query->Append(), db::DatabaseError);
  Open("select a, count(*) from t group by a", true);  // a live SELECT the server takes only as it stands
  EXPECT_EQ(query->RecordCount(), 1);
  EXPECT_THROW(query->Edit(), db::DatabaseError);
}

TEST_P(QueryTest, LocateComparesTheWholeValueWithLetterCase) {
  Start(R"(create table printer ("名称" varchar(20), n integer);
           insert into printer values ('abc', 1); insert into printer values ('ABC', 2);
           insert into printer values ('abc d', 3); insert into printer values (null, 4);)");
  Open(R"(select * from printer order by n)"_sj);
  query->Next();
  query->Next();
  EXPECT_FALSE(query->Locate(R"("名称")"_sj, "Abc"));
  EXPECT_EQ(query->RecNo(), 3);  // unchanged
  EXPECT_FALSE(query->Locate("名称"_sj, "abc "));
  EXPECT_FALSE(query->Locate("名称"_sj, ""));  // NULL equals nothing
  EXPECT_TRUE(query->Locate(R"("名称")"_sj, "ABC"));
  EXPECT_EQ(query->FieldByName("N").AsInteger(), 2);
  EXPECT_TRUE(query->Locate("名称"_sj, "abc"));
  EXPECT_EQ(query->RecNo(), 1);
  EXPECT_THROW(query->Locate("nothing", "abc"), db::DatabaseError);
}

TEST_P(QueryTest, ParametersAreBoundByNameAndKeptForEveryExecution) {
  Start("create table t (id integer, name varchar(30), note varchar(30));");
  // A colon inside quotes or a comment is no parameter; a name used twice is one parameter.
  query->SetSQL("insert into t values (:ID, :NAME, ':NOTE' || :name) -- :ALSO_NO");
  ASSERT_EQ(query->ParamCount(), 2);
  EXPECT_EQ(query->ParamAt(1).Name(), "NAME");
  EXPECT_THROW(query->ParamByName("NOTE"), db::DatabaseError);
  const char* names[] = {"it's", "a \"!quote!\"", "日本語"};
  for (int id = 1; id <= 3; ++id) {
    query->ParamByName("id").SetValue(std::int64_t{id});
    query->ParamByName("NAME").SetAsString(text::FromUtf8(names[id - 1]));
    query->ExecSQL();
  }
  query->ParamByName("ID").SetAsString("4");  // the server converts the text; NAME keeps its value
  query->ExecSQL();
  query->ParamByName("NAME").Clear();
  query->ExecSQL();

  query->SetSQL("select name, note from t where id = :ID");
  EXPECT_EQ(query->ParamCount(), 1);
  query->ParamByName("ID").SetValue(std::int64_t{2});
  query->Open();
  EXPECT_EQ(query->FieldAt(0).AsString(), "a \"!quote!\"");
  EXPECT_EQ(query->FieldAt(1).AsString(), ":NOTEa \"!quote!\"");
  query->ParamByName("ID").SetValue(std::int64_t{4});
  query->Open();
  EXPECT_EQ(query->FieldAt(0).AsString(), "日本語"_sj);
  EXPECT_EQ(Scalar("select count(*) from t where id = 4 and name is null"), "1");
}

TEST_P(QueryTest, AStatementPreparedBeforeAReconnectionIsPreparedAgain) {
  Start("create table t (id integer);");
  query->SetSQL("insert into t values (:ID)");
  query->ParamByName("ID").SetValue(std::int64_t{1});
  query->ExecSQL();
  session->connection.Disconnect();
  session->connection.Connect();
  query->ParamByName("ID").SetValue(std::int64_t{2});
  query->ExecSQL();
  EXPECT_EQ(Scalar("select cast(list(id) as varchar(20)) from t"), "1,2");
}

TEST_P(QueryTest, AForwardOnlyResultReadsOneRowAtATime) {
  Start("create table t (id integer, body blob sub_type text);"
        "insert into t values (1, 'one'); insert into t values (2, null); insert into t values (3, '三');");
  query->UniDirectional = true;
  Open("select * from t order by id", true);
  EXPECT_EQ(query->RecordCount(), 1);  // the rows read so far
  EXPECT_NO_THROW(query->First());     // still on the first row
  std::string seen;
  for (; !query->Eof(); query->Next()) {
    seen += query->FieldByName("ID").AsString() + ":" + ReadAll(*query->OpenBlob("BODY")) + " ";
  }
  EXPECT_EQ(seen, "1:one 2: 3:三 ");
  EXPECT_EQ(query->RecordCount(), 3);
  EXPECT_TRUE(query->FieldByName("ID").IsNull());  // past the end there is no row
  EXPECT_THROW(query->First(), db::DatabaseError);
  EXPECT_THROW(query->Edit(), db::DatabaseError);
  EXPECT_THROW(query->Append(), db::DatabaseError);
  EXPECT_THROW(query->Locate("ID", "1"), db::DatabaseError);
}

TEST_P(QueryTest, AForwardOnlyResultGivesTheRowsBeforeAnErrorAndClosesWithRowsUnread) {
  Start("create table t (id integer);\nset term ^;\n"
        "execute block as declare i integer = 1; begin while (i <= 5000) do begin insert into t values (:i); "
        "i = i + 1; end end^\nset term ;^");
  query->UniDirectional = true;
  Open("select 100 / (id - 3) from t order by id");
  EXPECT_EQ(query->FieldAt(0).AsInteger(), -50);
  query->Next();
  EXPECT_EQ(query->FieldAt(0).AsInteger(), -100);
  EXPECT_THROW(query->Next(), db::DatabaseError);  // division by zero in the third row
  // Rows are read ahead of the caller; closing with most of them unread stops the reading.
  Open("select id from t order by id");
  query->Next();
  EXPECT_EQ(query->FieldAt(0).AsInteger(), 2);
  query->Close();
  Open("select count(*) from t");
  EXPECT_EQ(query->FieldAt(0).AsInteger(), 5000);
}

// Two databases of the same kind: rows of one go into the other through a prepared INSERT.
class CopyTest : public ::testing::TestWithParam<Attachment> {
 protected:
  void Make(const std::string& oldScript, const std::string& newScript) {
    from = std::make_unique<Session>(GetParam(), oldScript);
    to = std::make_unique<Session>(GetParam(), newScript);
    source = std::make_unique<db::Query>(from->connection);
    target = std::make_unique<db::Query>(to->connection);
  }
  // Every row the select gives into the table t of the new file, each column into the column of its name.
  void CopyRows(const std::string& select = "select * from t") {
    source->UniDirectional = true;
    source->SetSQL(select);
    source->Open();
    target->RequestLive = true;
    target->SetSQL("select * from t");
    target->Open();
    std::vector<db::Field*> targets;
    for (int i = 0; i < source->FieldCount(); ++i) {
      targets.push_back(target->FindNativeField(source->FieldAt(i).NativeName()));
    }
    target->PrepareInsert(targets);
    for (; !source->Eof(); source->Next()) {
      for (int i = 0; i < source->FieldCount(); ++i) target->ParamAt(i).AssignField(source->FieldAt(i));
      target->ExecSQL();
    }
  }
  std::string Scalar(const std::string& select) {
    to->connection.Disconnect();
    return to->database.Scalar(select);
  }
  std::unique_ptr<Session> from, to;
  std::unique_ptr<db::Query> source, target;
};

TEST_P(CopyTest, ValuesTravelInTheirNativeFormAndTheServerConvertsThem) {
  Make(R"(create table t (i integer, v varchar(10), c char(4), n numeric(9,3), tm time, b boolean, d double precision,
                          x varchar(10));
          insert into t values (42, '17', 'ab', 1.125, '10:11:12.3456', true, 0.1, 'keep');
          insert into t values (null, null, null, null, null, null, null, null);)",
       R"(create table t (i varchar(10), v integer, c varchar(10), n numeric(9,2), tm varchar(20), b boolean,
                          d double precision, x varchar(10) default 'dflt', y varchar(10) default 'dflt',
                          z computed by (v * 2));)");
  CopyRows("select i, v, c, n, tm, b, d, x from t");
  EXPECT_EQ(Scalar("select i || '|' || v || '|' || c || '|' || n || '|' || tm || '|' || b || '|' || d || '|' || "
                   "x || '|' || y || '|' || z from t where i is not null"),
            "42|17|ab|1.13|10:11:12.3456|TRUE|0.1000000000000000|keep|dflt|34");
  EXPECT_EQ(Scalar("select count(*) from t where i is null and v is null and c is null and n is null and tm is null "
                   "and b is null and d is null and x is null and y = 'dflt'"),
            "1");
}

TEST_P(QueryTest, PrepareInsertRefusesAFieldThatCannotBeModified) {
  Start("create table t (a integer, b computed by (a + 1));");
  Open("select * from t", true);
  EXPECT_THROW(query->PrepareInsert({&query->FieldByName("B")}), db::DatabaseError);
  Open("select * from t");
  EXPECT_THROW(query->PrepareInsert({&query->FieldByName("A")}), db::DatabaseError);
}

TEST_P(CopyTest, BlobsAreCopiedSegmentBySegmentIntoBlobsAndTexts) {
  const std::string big = Pattern(3 * 1024 * 1024 + 5);
  Make("create table t (id integer, body blob sub_type binary, memo blob sub_type text, note varchar(20));",
       "create table t (id integer, body blob sub_type binary, memo varchar(20), note blob sub_type text);");
  db::Query writer(from->connection);
  writer.RequestLive = true;
  writer.SetSQL("select * from t");
  writer.Open();
  writer.Append();
  writer.FieldByName("ID").SetValue(std::int64_t{1});
  writer.FieldByName("BODY").SetValue(db::Bytes{big});
  writer.FieldByName("MEMO").SetValue(db::NativeText{"短いメモ"});
  writer.FieldByName("NOTE").SetValue(db::NativeText{"テキストへ"});
  writer.Post();

  CopyRows();
  // A BLOB is copied once: the next execution needs it assigned again.
  EXPECT_THROW(target->ExecSQL(), db::DatabaseError);
  to->connection.Commit();

  db::Query check(to->connection);
  check.SetSQL("select body, memo, note from t");
  check.Open();
  std::string copied = ReadAll(*check.OpenBlob("BODY"));
  EXPECT_EQ(copied.size(), big.size());
  EXPECT_TRUE(copied == big);
  EXPECT_EQ(check.FieldAt(1).AsString(), "短いメモ"_sj);
  EXPECT_EQ(check.FieldAt(2).AsString(), "テキストへ"_sj);
}

// The rows of a prepared INSERT are sent into a request compiled for the values it has seen: a NULL, a longer
// text or another type compiles it again, and none of that may lose or change a row.
TEST_P(QueryTest, PreparedInsertStoresRowsWhoseValuesChangeTypeAndLength) {
  Start(R"(create table t (n integer, "名前" varchar(8000), v varchar(30), x varchar(10) default 'dflt');)");
  Open("select * from t", true);
  query->PrepareInsert({&query->FieldByName("N"), &query->FieldByName("名前"_sj), &query->FieldByName("V")});
  const std::string longText(6000, 'a');
  const std::vector<std::tuple<db::Value, db::Value, db::Value>> rows = {
      {std::monostate{}, std::monostate{}, std::monostate{}},
      {std::int64_t{1}, db::NativeText{"名"}, std::int64_t{5}},
      {std::int64_t{2}, db::NativeText{"名前の長い行"}, 0.5},
      {std::int64_t{3}, db::NativeText{longText + "終"}, db::NativeText{"text"}},
      {db::NativeText{"4"}, db::NativeText{"短"}, std::monostate{}},
  };
  for (const auto& [n, name, v] : rows) {
    query->ParamAt(0).SetValue(n);
    query->ParamAt(1).SetValue(name);
    query->ParamAt(2).SetValue(v);
    query->ExecSQL();
  }
  session->connection.Commit();
  EXPECT_EQ(Scalar("select cast(list(coalesce(n, 'null') || ':' || coalesce(char_length(\"名前\"), 'null') || ':' "
                   "|| coalesce(v, 'null') || ':' || x, ' ') as varchar(200)) "
                   "from (select * from t order by n nulls first)"),
            "null:null:null:dflt 1:1:5:dflt 2:6:0.5000000000000000:dflt 3:6001:text:dflt 4:1:null:dflt");
}

// A row the server refuses raises its error; the rows before it stay, and the next row is stored, also after a
// commit and after a reconnection.
TEST_P(QueryTest, PreparedInsertGoesOnAfterARefusedRowACommitAndAReconnection) {
  Start("create table t (n integer not null primary key);");
  auto insert = [&](db::Value n) {
    query->ParamAt(0).SetValue(n);
    query->ExecSQL();
  };
  Open("select * from t", true);
  query->PrepareInsert({&query->FieldByName("N")});
  insert(std::int64_t{1});
  insert(std::int64_t{2});
  EXPECT_THROW(insert(std::int64_t{1}), db::DatabaseError);
  EXPECT_THROW(insert(db::NativeText{"not a number"}), db::DatabaseError);
  insert(std::int64_t{3});
  session->connection.Commit();
  insert(std::int64_t{4});
  session->connection.Commit();
  session->connection.Disconnect();
  session->connection.Connect();
  insert(std::int64_t{5});
  session->connection.Commit();
  EXPECT_EQ(Scalar("select cast(list(n, ',') as varchar(20)) from (select n from t order by n)"), "1,2,3,4,5");
}

TEST_P(QueryTest, PreparedInsertOfNoColumnsStoresTheDefaults) {
  Start("create table t (id integer generated by default as identity, n integer default 7, "
        "s varchar(5) default 'abc');");
  Open("select * from t", true);
  query->PrepareInsert({});
  query->ExecSQL();
  query->ExecSQL();
  session->connection.Commit();
  EXPECT_EQ(Scalar("select count(*) || ':' || min(n) || ':' || max(s) || ':' || count(distinct id) from t"),
            "2:7:abc:2");
}

// Each row travels as one message, here of 60 KB: beyond what a signed 16-bit length can say.
TEST_P(CopyTest, RowsOfSixtyKilobytesAreCopiedWhole) {
  Make("create table t (a varchar(5000), b varchar(5000), c varchar(5000));",
       "create table t (a varchar(5000), b varchar(5000), c varchar(5000));");
  db::Query writer(from->connection);
  writer.RequestLive = true;
  writer.SetSQL("select * from t");
  writer.Open();
  writer.Append();
  writer.FieldByName("A").SetValue(db::NativeText{std::string(5000, 'a')});
  writer.FieldByName("B").SetValue(db::NativeText{std::string(5000, 'b')});
  writer.FieldByName("C").SetValue(db::NativeText{"終わり"});
  writer.Post();
  CopyRows();
  to->connection.Commit();
  EXPECT_EQ(Scalar("select char_length(a) || ':' || char_length(b) || ':' || c from t"), "5000:5000:終わり");
}

INSTANTIATE_TEST_SUITE_P(Both, CopyTest, ::testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

INSTANTIATE_TEST_SUITE_P(Both, QueryTest, ::testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

}  // namespace
