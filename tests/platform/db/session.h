// A test database with a connection attached to it, for the database layer's tests.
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

inline std::string AttachmentName(const ::testing::TestParamInfo<Attachment>& info) {
  return info.param == Attachment::Server ? "Server" : "Embedded";
}

}  // namespace testing_support
