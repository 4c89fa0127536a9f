// ZelPublish: stores program files as rows of "dsoft" (or lists them), from the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/text/datetime.h"
#include "platform/text/exception.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelpublish/publish.h"

namespace {

const char kUsage[] =
    "usage: ZelPublish --database CONNECTION --user USER [--password PASSWORD] (--list | FILE...)\n"
    "  CONNECTION: host/port:path, host:path, or a path (embedded)\n"
    "  the password may also come from the environment variable ISC_PASSWORD\n";

struct Arguments {
  std::string database, user, password;
  bool list = false;
  std::vector<std::string> files;  // UTF-8, as the terminal gives them
};

// False for a missing value, an unknown option, or neither --list nor a file (or both).
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
  if (const char* password = std::getenv("ISC_PASSWORD")) arguments.password = password;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (argument == "--database") {
      if (!value(arguments.database)) return false;
    } else if (argument == "--user") {
      if (!value(arguments.user)) return false;
    } else if (argument == "--password") {
      if (!value(arguments.password)) return false;
    } else if (argument == "--list") {
      arguments.list = true;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      arguments.files.push_back(argument);
    }
  }
  return !arguments.database.empty() && !arguments.user.empty() && arguments.list != !arguments.files.empty();
}

std::string DateTimeText(text::DateTime value) {
  text::DateTimeParts p = text::DecodeDateTime(value);
  return text::FormatRaw("%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

void Run(const Arguments& arguments) {
  db::Connection connection;
  publish::DatabaseTarget target = publish::ParseDatabaseTarget(text::FromUtf8(arguments.database));
  connection.HostName = target.hostName;
  connection.Port = target.port;
  connection.Database = target.database;
  connection.User = text::FromUtf8(arguments.user);
  connection.Password = text::FromUtf8(arguments.password);
  connection.AutoCommit = false;
  connection.Connect();
  if (arguments.list) {
    for (const publish::PublishedRow& row : publish::ListRows(connection)) {
      std::printf("%s\t%s\t%d\t%s\n", text::ToUtf8(row.name).c_str(), DateTimeText(row.dateTime).c_str(), row.size,
                  row.md5.c_str());
    }
    return;
  }
  publish::EnsureDistributionTable(connection);
  std::vector<std::string> paths;
  for (const std::string& file : arguments.files) paths.push_back(text::FromUtf8(file));
  publish::PublishFiles(connection, paths);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    Run(arguments);
  } catch (const text::Exception& error) {
    std::string message = text::ToUtf8(error.Message());
    for (char& c : message) {
      if (c == '\r') c = '\n';
    }
    std::fprintf(stderr, "ZelPublish: %s\n", message.c_str());
    return 1;
  }
  return 0;
}
