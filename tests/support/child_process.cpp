// What the systems' child processes share: running a program to its end, and the openssl command.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace testing_support {

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& workingFolder) {
  return ChildProcess(arguments, workingFolder).Wait();
}

std::string Openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/openssl"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessResult result = RunProcess(command);
  EXPECT_EQ(result.exitCode, 0) << "openssl " << arguments.at(0) << ": " << result.errors;
  return result.output;
}

}  // namespace testing_support
