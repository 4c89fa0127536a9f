// Whole files as byte strings, for fixtures and checks.
#include "tests/support/files.h"

#include <fstream>
#include <sstream>

namespace testing_support {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ostringstream content;
  content << std::ifstream(path, std::ios::binary).rdbuf();
  return content.str();
}

}  // namespace testing_support
