// The application of the tests that ZelStart downloads and starts: it writes how it was started into
// "started.txt" beside itself, one "key<TAB>value" line each:
//
//   arg       one line per argument, in order
//   cwd       its working folder
//   pid       its process id
//   database  "opened", or the error, when an "abc.FDB" lies beside it (the database the application of an
//             embedded workstation opens)
//
// The file appears complete, in one rename. Every start also appends one line to "starts.txt": its process
// id and its arguments, separated by tabs. Afterwards it stays running as long as a file "hold" lies beside
// it, so a test can see that ZelStart did not wait for it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/db/connection.h"
#include "platform/text/sjis.h"

namespace {

std::string DatabaseOutcome(const std::filesystem::path& database) {
  db::Connection connection;
  connection.Database = text::FromUtf8(database.string());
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
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string record;
  for (int i = 1; i < argc; ++i) record += std::string("arg\t") + argv[i] + "\n";
  record += "cwd\t" + std::filesystem::current_path().string() + "\n";
  record += "pid\t" + std::to_string(getpid()) + "\n";
  if (std::filesystem::exists(folder / "abc.FDB")) record += "database\t" + DatabaseOutcome(folder / "abc.FDB") + "\n";

  // A name of this process's own, so that applications started at once do not write into each other's.
  const std::filesystem::path written = folder / ("started.txt." + std::to_string(getpid()) + ".part");
  std::ofstream(written, std::ios::binary) << record;
  std::filesystem::rename(written, folder / "started.txt");

  std::string start = std::to_string(getpid());
  for (int i = 1; i < argc; ++i) start += std::string("\t") + argv[i];
  start += "\n";
  // One write in append mode: the lines of starts at the same time do not mix.
  int starts = open((folder / "starts.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (starts >= 0) {
    (void)!write(starts, start.data(), start.size());
    close(starts);
  }

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::filesystem::exists(folder / "hold") && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
