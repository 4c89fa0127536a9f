// Whole files as byte strings, random bytes and the tags files keep, for fixtures and checks.
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/os/os.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// The stream is a temporary, so the bytes are flushed and the file closed by the end of this
// statement; a file that cannot be opened is not reported.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(Utf8Path(path), std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ostringstream content;
  content << std::ifstream(Utf8Path(path), std::ios::binary).rdbuf();
  return content.str();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Each byte keeps the low 8 bits of one 32-bit draw, and a given seed always yields the same
  // sequence.
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string ContentTagsUnavailable(const std::string& folder) {
  const std::string probe = folder + "/tag.probe";
  // The probe is written empty, tagged and read back, then removed whichever way the check went;
  // an empty result means tags are kept.
  WriteFile(probe, "");
  os::TagFileContent(probe, "probe", "x");
  const bool kept = os::ContentTag(probe, "probe") == "x";
  std::filesystem::remove(Utf8Path(probe));
  return kept ? "" : "this file system keeps no tags with its files";
}

}  // namespace testing_support
