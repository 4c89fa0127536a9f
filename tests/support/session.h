// A test database with a connection attached to it, and the bytes of a large BLOB, for the tests of the
// database layer and of the windows that use it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/db/connection.h"
#include "tests/support/firebird.h"

namespace testing_support {

struct Session {
  Session(Attachment attachment, const std::string& script) : database(attachment, script) {
    database.Configure(connection);
    connection.Connect();
  }
  TestDatabase database;
  db::Connection connection;
};

// Every byte value, repeated: a BLOB that a text conversion or a lost segment would change.
inline std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 65535) & 0xFF);
  return bytes;
}

inline std::string AttachmentName(const ::testing::TestParamInfo<Attachment>& info) {
  return info.param == Attachment::Server ? "Server" : "Embedded";
}

}  // namespace testing_support
