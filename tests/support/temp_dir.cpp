// Temporary folders of the tests, through std::filesystem alone, so that one source serves every system.
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace testing_support {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // create_directory is false for a folder that is there already: then another name is tried.
    fs::path folder = base / ("zeltest-" + std::to_string(random() % 1000000000000ULL));
    std::error_code error;
    if (fs::create_directory(folder, error)) {
      fs::permissions(folder, fs::perms::owner_all, error);  // as mkdtemp made it
      const std::u8string path = folder.make_preferred().u8string();
      path_.assign(path.begin(), path.end());
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::string TempDir::File(const std::string& name) const {
  return path_ + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  const std::u8string path(path_.begin(), path_.end());
  std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

}  // namespace testing_support
