// A client library that cannot be loaded, or lacks a function, is a DatabaseError at Connect naming it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/db/connection.h"
#include "tests/support/firebird.h"

namespace {

std::string ConnectError(const char* library) {
  setenv("ZEL_FBCLIENT_LIBRARY", library, 1);
  testing_support::TestDatabase database(testing_support::Attachment::Server);
  db::Connection connection;
  database.Configure(connection);
  try {
    connection.Connect();
  } catch (const db::DatabaseError& e) {
    EXPECT_FALSE(connection.Connected());
    return e.Message();
  }
  return "connected";
}

// One case in order: a failed load is not remembered, a successful one is kept for the process.
TEST(ClientLibraryTest, UnusableLibrariesAreErrorsUntilTheRightOneLoads) {
  std::string missing = ConnectError("libzel-no-such-client.so.9");
  EXPECT_NE(missing.find("Cannot load the Firebird client library libzel-no-such-client.so.9"), std::string::npos)
      << missing;

  std::string withoutFunctions = ConnectError("libc.so.6");
  EXPECT_NE(withoutFunctions.find("The Firebird client library libc.so.6 has no function isc_attach_database"),
            std::string::npos)
      << withoutFunctions;

  EXPECT_EQ(ConnectError("libfbclient.so.2"), "connected");
  unsetenv("ZEL_FBCLIENT_LIBRARY");
}

}  // namespace
