// Reading record_app's "started.txt", and publishing with ZelPublish (started_record_posix.cpp and
// started_record_windows.cpp tell whether a process runs).
#include "started_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/firebird.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// nullopt is returned only when the file cannot be opened. record_app renames a complete file into
// place, so a read never sees half a record. Text before the first tab is the key. A line without
// a tab has an empty value, and unknown keys are ignored.
std::optional<StartedRecord> ReadStartedRecord(const std::string& folder) {
  std::ifstream file(Utf8Path(folder + "/started.txt"), std::ios::binary);
  if (!file) return std::nullopt;
  StartedRecord record;
  for (std::string line; std::getline(file, line);) {
    std::size_t tab = line.find('\t');
    std::string key = line.substr(0, tab);
    std::string value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (key == "arg") record.arguments.push_back(value);
    if (key == "cwd") record.workingFolder = value;
    if (key == "pid") record.pid = std::stoi(value);
    if (key == "database") record.database = value;
  }
  return record;
}

std::optional<StartedRecord> WaitForStartedRecord(const std::string& folder, int seconds) {
  // The file is read once before the deadline is checked, so even `seconds` = 0 gives one attempt.
  // After that it polls every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (auto record = ReadStartedRecord(folder)) return record;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<Start> ReadStarts(const std::string& folder) {
  std::vector<Start> starts;
  // A missing "starts.txt" reads as no lines and gives an empty vector. On each line the first
  // field is the pid and the remaining tab-separated fields are the arguments, in order.
  std::ifstream file(Utf8Path(folder + "/starts.txt"), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    Start start;
    std::string field;
    std::getline(fields, field, '\t');
    start.pid = std::stoi(field);
    while (std::getline(fields, field, '\t')) start.arguments.push_back(field);
    starts.push_back(start);
  }
  return starts;
}

void RunZelPublish(const std::string& zelPublish, const std::string& database, const std::vector<std::string>& arguments) {
  // The command is ZelPublish, "--database" and the connection string, "--user" with the server's
  // user, then the caller's arguments.
  std::vector<std::string> command = {zelPublish, "--database", database, "--user", Server().user};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessResult published = RunProcess(command);
  // ASSERT_EQ returns only from this function. The caller's test goes on unless it checks for the
  // fatal failure itself.
  ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
}

void PublishWithZelPublish(const std::string& zelPublish, const std::string& database,
                           const std::vector<std::string>& files) {
  // "--no-patch" comes before the files, which keep the order they were given in.
  std::vector<std::string> arguments = {"--no-patch"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  RunZelPublish(zelPublish, database, arguments);
}

}  // namespace testing_support
