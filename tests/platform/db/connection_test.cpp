// Connecting to the private server and embedded: settings, failures, transactions and forced writes.
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "tests/support/session.h"
#include "tests/support/unused_port.h"

namespace {

using testing_support::Attachment;
using testing_support::Server;
using testing_support::Session;
using testing_support::TestDatabase;

constexpr long kIoError = 335544344;
constexpr long kLoginFailed = 335544472;
constexpr long kNetworkError = 335544721;


long ConnectError(db::Connection& connection) {
  try {
    connection.Connect();
  } catch (const db::ServerError& e) {
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(e.Message().empty());
    return e.ErrorCode();
  }
  ADD_FAILURE() << "Connect did not fail";
  return 0;
}

int CountRows(Session& session) {
  session.connection.Disconnect();
  return std::stoi(session.database.Scalar("select count(*) from t"));
}

// The session's connection as the program's main connection is: read committed, no auto-commit.
void ReconnectReadCommitted(Session& session) {
  session.connection.Disconnect();
  session.connection.TransactIsolationLevel = db::TransactIsolation::tiReadCommitted;
  session.connection.AutoCommit = false;
  session.connection.Connect();
}

class ConnectionTest : public ::testing::TestWithParam<Attachment> {};

TEST_P(ConnectionTest, ConnectsAndDisconnects) {
  TestDatabase database(GetParam());
  db::Connection connection;
  database.Configure(connection);
  EXPECT_FALSE(connection.Connected());
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
  connection.Connect();  // already connected: nothing happens
  connection.Disconnect();
  EXPECT_FALSE(connection.Connected());
  connection.Disconnect();
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
}

TEST_P(ConnectionTest, MissingFileIsAnIoError) {
  TestDatabase database(GetParam());
  db::Connection connection;
  database.Configure(connection);
  connection.Database = database.Path() + ".missing";
  EXPECT_EQ(ConnectError(connection), kIoError);
}

TEST_P(ConnectionTest, WorkIsKeptOnlyWhenCommittedWithAutoCommitOff) {
  Session session(GetParam(), "create table t (a integer);");
  session.connection.AutoCommit = false;
  db::Query query(session.connection);
  query.SetSQL("insert into t values (1)");
  query.ExecSQL();
  EXPECT_EQ(CountRows(session), 0);  // disconnecting rolled it back

  session.connection.Connect();
  query.ExecSQL();
  session.connection.Commit();
  EXPECT_EQ(CountRows(session), 1);
}

TEST_P(ConnectionTest, AutoCommitKeepsEveryStatement) {
  Session session(GetParam(), "create table t (a integer);");
  db::Query query(session.connection);
  query.SetSQL("insert into t values (1)");
  query.ExecSQL();
  EXPECT_EQ(CountRows(session), 1);
}

TEST_P(ConnectionTest, ReadCommittedSeesWhatAnotherConnectionCommits) {
  Session session(GetParam(), "create table t (a integer);");
  ReconnectReadCommitted(session);
  db::Query reader(session.connection);
  reader.SetSQL("select count(*) from t");
  reader.Open();
  EXPECT_EQ(reader.FieldAt(0).AsInteger(), 0);

  db::Connection writer;
  session.database.Configure(writer);
  writer.Connect();
  db::Query insert(writer);
  insert.SetSQL("insert into t values (1)");
  insert.ExecSQL();

  reader.Open();
  EXPECT_EQ(reader.FieldAt(0).AsInteger(), 1);
}

TEST_P(ConnectionTest, ReadCommittedDoesNotWaitForARowAnotherConnectionHolds) {
  Session session(GetParam(), "create table t (a integer); insert into t values (1);");
  ReconnectReadCommitted(session);
  db::Connection holder;
  session.database.Configure(holder);
  holder.AutoCommit = false;
  holder.Connect();
  db::Query hold(holder);
  hold.SetSQL("update t set a = 2");
  hold.ExecSQL();  // not committed: the row stays locked

  db::Query update(session.connection);
  update.SetSQL("update t set a = 3");
  // A conflict at once; a transaction that waits would hang here, the holder being this very thread.
  EXPECT_THROW(update.ExecSQL(), db::DatabaseError);
}

TEST_P(ConnectionTest, ForceWritesChangesTheDatabaseSetting) {
  TestDatabase database(GetParam());
  for (bool on : {false, true}) {
    db::Connection connection;
    database.Configure(connection);
    connection.ForceWrites = on;
    connection.Connect();
    EXPECT_EQ(connection.ForcedWritesOn(), on);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ConnectionTest, ::testing::Values(Attachment::Server, Attachment::Embedded),
                         testing_support::AttachmentName);

TEST(UnconnectedTest, CommitAndOpenRaise) {
  db::Connection connection;
  EXPECT_THROW(connection.Commit(), db::DatabaseError);
  db::Query query(connection);
  query.SetSQL("select 1 from rdb$database");
  EXPECT_THROW(query.Open(), db::DatabaseError);
}

TEST(ServerConnectionTest, WrongPasswordIsRefused) {
  TestDatabase database(Attachment::Server);
  db::Connection connection;
  database.Configure(connection);
  connection.Password = "wrong";
  EXPECT_EQ(ConnectError(connection), kLoginFailed);
}

TEST(ServerConnectionTest, ServerThatDoesNotRunIsANetworkError) {
  TestDatabase database(Attachment::Server);
  db::Connection connection;
  database.Configure(connection);
  connection.Port = testing_support::UnusedPort();
  EXPECT_EQ(ConnectError(connection), kNetworkError);
}

TEST(ServerConnectionTest, ErrorCarriesTheServersTextAndCodes) {
  TestDatabase database(Attachment::Server);
  db::Connection connection;
  database.Configure(connection);
  connection.Password = "wrong";
  try {
    connection.Connect();
    FAIL() << "connected with a wrong password";
  } catch (const db::ServerError& e) {
    EXPECT_NE(e.Message().find("Your user name and password are not defined"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("isc_attach_database"), std::string::npos) << e.Message();
    EXPECT_EQ(e.SqlCode(), -902);
  }
}

}  // namespace
