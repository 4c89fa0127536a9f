// Scratch folders, the peak resident memory from /proc, and the download engine's setup.
#include "bench/bench_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/text/sjis.h"
#include "zelpublish/publish.h"

namespace bench {

// The folder lies beside the running executable, found through /proc/self/exe, so this works only
// on Linux. Any folder left by an earlier run is wiped first, and these calls throw
// std::filesystem::filesystem_error when they fail.
Folder::Folder(std::string name) : name_(std::move(name)) {
  path_ = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name_).string();
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

// Uses the error_code overload so that a failed removal cannot throw out of the destructor.
Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Removes each entry, subfolders with their contents, but keeps the folder itself.
void Folder::Empty() {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
}

void ResetPeakResidentMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

namespace {

// A figure of /proc/self/status given in KiB, by its key with the colon ("VmHWM:"); -1 when it is missing.
long StatusKiB(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  // Reads whitespace-separated tokens, so values and units such as "kB" are also tried as keys.
  // For example, "VmHWM:  1234 kB" yields key "VmHWM:" and then 1234.
  for (std::string key; status >> key;) {
    long kib = 0;
    if (key == wanted && status >> kib) return kib;
  }
  return -1;
}

}  // namespace

long PeakResidentKiB() { return StatusKiB("VmHWM:"); }

SampledPeak::SampledPeak(std::string key)
    : key_(std::move(key)), startKiB_(StatusKiB(key_)), peakKiB_(startKiB_), sampler_([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
          const long kib = StatusKiB(key_);
          if (kib > peakKiB_) peakKiB_ = kib;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }) {}

long SampledPeak::StopKiB() {
  // Stopping and joining first means the value returned includes the last sample taken.
  sampler_.request_stop();
  if (sampler_.joinable()) sampler_.join();
  return peakKiB_;
}

DownloadSetup::DownloadSetup() {
  // As ZelStart sets up its main connection.
  PrepareDownloadConnection(connection_);
  // The database is configured before Connect, and the distribution table can only be ensured
  // after it.
  database_.Configure(connection_);
  connection_.Connect();
  publish::EnsureDistributionTable(connection_);
}

bool DownloadSetup::ReportedNothing() const {
  for (const std::string& error : events_.errors) std::printf("error: %s\n", text::ToUtf8(error).c_str());
  for (const std::string& notice : events_.notices) std::printf("notice: %s\n", text::ToUtf8(notice).c_str());
  return events_.errors.empty() && events_.notices.empty();
}

}  // namespace bench
