// Whole files as byte strings, random bytes and user attributes, for fixtures and checks.
#include "tests/support/files.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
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

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string UserAttributesUnavailable(const std::string& folder) {
  const std::string probe = folder + "/attribute.probe";
  WriteFile(probe, "");
  const bool kept = setxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
  const int error = errno;
  std::remove(probe.c_str());
  return kept ? "" : std::string("this file system keeps no user attributes: ") + std::strerror(error);
}

}  // namespace testing_support
