// Test databases through isql-fb and the environment of scripts/with-firebird.
#include "tests/support/firebird.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/db/connection.h"
#include "platform/os/os.h"
#include "tests/support/child_process.h"
#include "tests/support/unix_path.h"

namespace testing_support {

namespace {

// Throws for a variable that is unset and also for one set to the empty string.
std::string RequiredEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/with-firebird (a private server)");
  }
  return value;
}

// A single-quoted word for the shell.
std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A single-quoted SQL string literal.
std::string SqlQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A number no other call of this process gets, for file names.
std::string UniqueNumber() {
  // The atomic count keeps numbers distinct across threads, and the process id keeps them distinct
  // across processes, e.g. "4242-3".
  static std::atomic<int> count{0};
  return std::to_string(os::CurrentProcessId()) + "-" + std::to_string(++count);
}

// A file name no other test (of this or another process) uses: the test's name, the process and a count.
std::string FreshDatabasePath() {
  std::string name = "db";
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(test->test_suite_name()) + "." + test->name();
  }
  // Anything but letters, digits and '.' becomes '_', so "Suite/Param.Name" gives a file like
  // root/Suite_Param.Name-4242-1.fdb.
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  }
  return Server().root + "/" + name + "-" + UniqueNumber() + ".fdb";
}

}  // namespace

const FirebirdServer& Server() {
  // Built once, on the first call; the environment is read only then, and std::stoi throws when
  // the port is not a number.
  static const FirebirdServer server = [] {
    return FirebirdServer{RequiredEnvironment("ZEL_FB_HOST"), std::stoi(RequiredEnvironment("ZEL_FB_PORT")),
                          RequiredEnvironment("ZEL_FB_ROOT"), RequiredEnvironment("ISC_USER"),
                          RequiredEnvironment("ISC_PASSWORD")};
  }();
  return server;
}

TestUser::TestUser() : name_("ZEL_USER_"), password_("reader") {
  // UniqueNumber's '-' becomes '_', so the name stays a plain SQL identifier, e.g.
  // ZEL_USER_4242_1.
  name_ += UniqueNumber();
  for (char& c : name_) {
    if (c == '-') c = '_';
  }
  // Users belong to the server, not to a database: any database serves to create them.
  TestDatabase any(Attachment::Server);
  any.Isql("create user " + name_ + " password " + SqlQuoted(password_) + ";\ncommit;");
}

TestUser::~TestUser() {
  // A destructor must not throw, so a failed drop is reported as a test failure instead.
  try {
    TestDatabase any(Attachment::Server);
    any.Isql("drop user " + name_ + ";\ncommit;");
  } catch (const std::exception& error) {
    ADD_FAILURE() << "cannot drop the test user " << name_ << ": " << error.what();
  }
}

IsqlResult RunIsql(const std::string& database, const std::string& sql) {
  const FirebirdServer& server = Server();
  // The script goes through a file in the server's root, under a name no other run uses.
  const std::string input = server.root + "/isql-" + UniqueNumber() + ".sql";
  {
    std::ofstream out(FromUnixPath(input), std::ios::binary);
    out << sql << "\n";
    // Checked before the stream closes, so a failed write stops here instead of running isql-fb on
    // a partial script.
    if (!out) throw std::runtime_error("cannot write " + input);
  }
  // With -b isql-fb stops at the first error; 2>&1 below puts its error messages into the output
  // the result carries.
  std::string command = "isql-fb -q -b -ch UTF8 -user " + ShellQuoted(server.user) + " -password " +
                        ShellQuoted(server.password) + " -i " + ShellQuoted(input);
  if (!database.empty()) command += " " + ShellQuoted(database);
  const ProcessResult run = RunProcess({"/bin/sh", "-c", command + " 2>&1"});
  std::filesystem::remove(FromUnixPath(input));
  return {run.exitCode, run.output};
}

TestDatabase::TestDatabase(Attachment attachment, const std::string& script)
    : attachment_(attachment), path_(FreshDatabasePath()) {
  // An embedded file is named as the program names it, isql-fb's own name for it is the Linux path.
  if (attachment_ == Attachment::Embedded) path_ = FromUnixPath(path_);
  // The create statement, the script and a final commit run as one isql-fb input, so a failing
  // script fails the construction.
  IsqlResult created =
      RunIsql("", "create database " + SqlQuoted(IsqlDatabase()) + " default character set UTF8;\n" + script +
                      "\ncommit;\n");
  if (created.exitCode != 0) {
    // Removes whatever file the failed run left behind before reporting the output.
    std::filesystem::remove(path_);
    throw std::runtime_error("cannot create test database " + path_ + ":\n" + created.output);
  }
}

TestDatabase::~TestDatabase() {
  std::error_code ignored;
  // The error_code overload keeps a missing or locked file from throwing out of the destructor.
  std::filesystem::remove(path_, ignored);
}

std::string TestDatabase::HostName() const { return attachment_ == Attachment::Server ? Server().host : ""; }

int TestDatabase::Port() const { return attachment_ == Attachment::Server ? Server().port : 0; }

std::string TestDatabase::ConnectionString() const {
  if (attachment_ == Attachment::Embedded) return path_;
  return Server().host + "/" + std::to_string(Server().port) + ":" + path_;
}

void TestDatabase::Configure(db::Connection& connection) const {
  connection.HostName = HostName();
  connection.Port = Port();
  // The bare path, not ConnectionString: host and port are set as separate fields.
  connection.Database = path_;
  connection.User = Server().user;
  connection.Password = Server().password;
}

std::string TestDatabase::IsqlDatabase() const {
  return attachment_ == Attachment::Embedded ? ToUnixPath(path_) : ConnectionString();
}

void TestDatabase::WriteAsynchronously() const {
  const FirebirdServer& server = Server();
  const ProcessResult run = RunProcess({"/bin/sh", "-c",
                                        "gfix -write async -user " + ShellQuoted(server.user) + " -password " +
                                            ShellQuoted(server.password) + " " + ShellQuoted(IsqlDatabase()) + " 2>&1"});
  if (run.exitCode != 0) throw std::runtime_error("gfix failed on " + path_ + ":\n" + run.output);
}

std::string TestDatabase::Isql(const std::string& sql) const {
  IsqlResult result = RunIsql(IsqlDatabase(), sql);
  if (result.exitCode != 0) throw std::runtime_error("isql-fb failed on " + path_ + ":\n" + result.output);
  return result.output;
}

std::string TestDatabase::Scalar(const std::string& select) const {
  // With list mode isql-fb prints each column as its name, spaces and the value; a missing ';' is
  // added.
  std::string output = Isql("set list on;\n" + select + (select.ends_with(";") ? "" : ";"));
  // Leading blank lines are skipped; only the first non-blank line is read.
  std::size_t start = output.find_first_not_of("\r\n");
  if (start == std::string::npos) throw std::runtime_error("no row: " + select);
  std::string line = output.substr(start, output.find('\n', start) - start);
  // The value starts at the first non-space after the first space, so "COUNT     3" gives "3"; a
  // line with no space gives npos and so "".
  std::size_t value = line.find_first_not_of(' ', line.find(' '));
  return value == std::string::npos ? "" : line.substr(value);
}

}  // namespace testing_support
