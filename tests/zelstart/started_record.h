// What the tests' application (record_app) wrote about its start, and publishing files with ZelPublish.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct StartedRecord {
  std::vector<std::string> arguments;
  std::string workingFolder;
  int pid = 0;
  std::string database;  // "opened", the error, or empty when no abc.FDB lay beside the application
};

// The record in `folder`, as soon as it is there, waiting at most `seconds` for it; nullopt when none came.
std::optional<StartedRecord> WaitForStartedRecord(const std::string& folder, int seconds);
// The record in `folder` now; nullopt when there is none.
std::optional<StartedRecord> ReadStartedRecord(const std::string& folder);

// Every start record_app appended to "starts.txt" in `folder`, in order: its process id and arguments.
struct Start {
  int pid = 0;
  std::vector<std::string> arguments;
};
std::vector<Start> ReadStarts(const std::string& folder);

// True while the process runs (a process that ended but was not reaped yet does not count).
bool ProcessRunning(int pid);

// Runs ZelPublish with the arguments (UTF-8) on `database`, a connection string ("host/port:path", or a path for
// embedded). Fails the test when ZelPublish fails.
void RunZelPublish(const std::string& zelPublish, const std::string& database, const std::vector<std::string>& arguments);
// Stores the files (UTF-8 paths) as rows of "dsoft" through ZelPublish, in this order, whole only: the tests that
// publish this way are about the download itself, and patches have tests of their own.
void PublishWithZelPublish(const std::string& zelPublish, const std::string& database,
                           const std::vector<std::string>& files);

}  // namespace testing_support
