// Scratch folders, the peak resident memory from /proc, and the download's windows.
#include "bench/bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zelpublish/publish.h"
#include "zelstart/common.h"
#include "zelstart/dfile.h"
#include "zelstart/progress.h"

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

namespace {

int& Offscreen(int& argc) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return argc;
}

}  // namespace

DownloadWindows::DownloadWindows(int& argc, char** argv) : application_(Offscreen(argc), argv, "ZelStart") {
  application_.CreateForm(fCommon);
  application_.CreateForm(fDFile);
  application_.CreateForm(fProgress);
  db::Connection& connection = Connection();
  database_.Configure(connection);
  connection.AutoCommit = false;
  connection.Connect();
  publish::EnsureDistributionTable(connection);
}

db::Connection& DownloadWindows::Connection() { return fCommon->ZConnectionMain; }

}  // namespace bench
