// The application of the tests that ZelStart downloads and starts: it writes how it was started into
// "started.txt" beside itself, one "key<TAB>value" line each:
//
//   arg       one line per argument, in order
//   cwd       its working folder
//   pid       its process id
//   database  "opened", or the error, when an "abc.FDB" lies beside it (the database the application of an
//             embedded workstation opens)
//
// The file appears complete, in one rename. Afterwards it stays running as long as a file "hold" lies
// beside it, so a test can see that ZelStart did not wait for it.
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

  const std::filesystem::path written = folder / "started.txt.part";
  std::ofstream(written, std::ios::binary) << record;
  std::filesystem::rename(written, folder / "started.txt");

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::filesystem::exists(folder / "hold") && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
