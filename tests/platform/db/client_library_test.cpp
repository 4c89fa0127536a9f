// A client library that cannot be loaded, or lacks a function, is a DatabaseError at Connect naming it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/db/connection.h"
#include "tests/support/firebird.h"

namespace {

// Each system's libraries: one that is missing, one without the client's functions, and the client.
#ifdef _WIN32
const char kMissing[] = "zel-no-such-client.dll", kNoClient[] = "kernel32.dll", kClient[] = "fbclient.dll";
void SetLibrary(const char* library) { _putenv_s("ZEL_FBCLIENT_LIBRARY", library); }
#else
const char kMissing[] = "libzel-no-such-client.so.9", kNoClient[] = "libc.so.6", kClient[] = "libfbclient.so.2";
void SetLibrary(const char* library) { setenv("ZEL_FBCLIENT_LIBRARY", library, 1); }
#endif

std::string ConnectError(const char* library) {
  SetLibrary(library);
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
  std::string missing = ConnectError(kMissing);
  EXPECT_NE(missing.find(std::string("Cannot load the Firebird client library ") + kMissing), std::string::npos)
      << missing;

  std::string withoutFunctions = ConnectError(kNoClient);
  EXPECT_NE(withoutFunctions.find(std::string("The Firebird client library ") + kNoClient +
                                  " has no function isc_attach_database"),
            std::string::npos)
      << withoutFunctions;

  EXPECT_EQ(ConnectError(kClient), "connected");
  SetLibrary("");
}

}  // namespace
