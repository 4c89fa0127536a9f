// The application of the tests that ZelStart downloads and starts: it writes how it was started into
// "started.txt" beside itself, one "key<TAB>value" line each:
//
//   arg       one line per argument, in order
//   cwd       its working folder (UTF-8)
//   pid       its process id
//   database  "opened", or the error, when an "abc.FDB" lies beside it (the database the application of an
//             embedded workstation opens)
//
// The file appears complete, in one rename. Every start also appends one line to "starts.txt": its process
// id and its arguments, separated by tabs. Afterwards it stays running as long as a file "hold" lies beside
// it, so a test can see that ZelStart did not wait for it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/db/connection.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/sjis.h"

namespace {

// A file beside this program, for std::filesystem and the file streams, which take UTF-8 names on every system.
std::filesystem::path Beside(const std::string& name) {
  const std::string utf8 = text::ToUtf8(os::PathBesideProgram(name));
  return std::u8string(utf8.begin(), utf8.end());
}

std::string DatabaseOutcome(const std::string& database) {
  db::Connection connection;
  connection.Database = database;
  connection.User = "SYSDBA";
  try {
    connection.Connect();
    return "opened";
  } catch (const std::exception& error) {
    return text::ToUtf8(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int pid = os::CurrentProcessId();
  const std::u8string workingFolder = std::filesystem::current_path().u8string();
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg\t") + argv[i] + "\n";
  record += "cwd\t" + std::string(workingFolder.begin(), workingFolder.end()) + "\n";
  record += "pid\t" + std::to_string(pid) + "\n";
  const std::string database = os::PathBesideProgram("abc.FDB");
  if (os::FileExists(database)) record += "database\t" + DatabaseOutcome(database) + "\n";

  // A name of this process's own, so that applications started at once do not write into each other's.
  const std::filesystem::path written = Beside("started.txt." + std::to_string(pid) + ".part");
  std::ofstream(written, std::ios::binary) << record;
  std::filesystem::rename(written, Beside("started.txt"));

  std::string start = std::to_string(pid);
  for (int i = 1; i < argc; ++i) start += std::string("\t") + argv[i];
  start += "\n";
  // One write in append mode: the lines of starts at the same time do not mix.
  os::AppendToFile(os::PathBesideProgram("starts.txt"), start);

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (os::FileExists(os::PathBesideProgram("hold")) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
