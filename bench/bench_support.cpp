// Scratch folders, and the peak resident memory from /proc.
#include "bench/bench_support.h"

#include <filesystem>
#include <fstream>

namespace bench {

Folder::Folder(std::string name) : name_(std::move(name)) {
  path_ = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name_).string();
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void Folder::Empty() {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
}

void ResetPeakResidentMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    long kib = 0;
    if (key == "VmHWM:" && status >> kib) return kib;
  }
  return -1;
}

}  // namespace bench
