// What the benchmarks share: a scratch folder beside the benchmark program, timing, the peak resident memory
// of the process, and the download engine on a database of the private server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/db/connection.h"
#include "tests/support/firebird.h"
#include "tests/support/recorded_events.h"
#include "zelstart/engine/download.h"

namespace bench {

// A folder beside the running program, emptied when made and removed with its files when it goes. It lies
// beside the program because the download engine writes beside the program.
class Folder {
 public:
  explicit Folder(std::string name);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Removes every file in it.
  void Empty();

 private:
  std::string name_, path_;
};

template <class F>
double Seconds(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class F>
double MegabytesPerSecond(std::uint64_t bytes, F&& work) {
  return bytes / 1048576.0 / Seconds(work);
}

// Lets the peak resident memory start again from what the process holds now (Linux: clear_refs 5).
void ResetPeakResidentMemory();
// The peak resident memory since the start or the last reset (VmHWM), in KiB.
long PeakResidentKiB();

// The peak of one part of the process's resident memory while it lives, by its key in /proc/self/status: "RssAnon:",
// the anonymous memory, or "RssFile:", the pages of mapped files, which the system may drop and read again. Sampled
// every millisecond on a thread of its own: the system keeps no peak of either, and VmHWM counts both together.
class SampledPeak {
 public:
  explicit SampledPeak(std::string key);
  // The part at the start, in KiB.
  long StartKiB() const { return startKiB_; }
  // The highest seen since the start, in KiB; stops sampling.
  long StopKiB();

 private:
  const std::string key_;
  const long startKiB_;
  std::atomic<long> peakKiB_;
  std::jthread sampler_;
};

// The download engine, driven without windows, on a connection like ZelStart's main one to a database of the
// private server that holds an empty distribution table.
class DownloadSetup {
 public:
  DownloadSetup();
  db::Connection& Connection() { return connection_; }
  const testing_support::TestDatabase& Database() const { return database_; }
  DownloadEngine& Engine() { return engine_; }
  // Prints each error and notice the engine reported, in UTF-8; true when there was none.
  bool ReportedNothing() const;

 private:
  testing_support::TestDatabase database_{testing_support::Attachment::Server};
  db::Connection connection_;
  testing_support::RecordedEvents events_;
  DownloadEngine engine_{connection_, events_};
};

}  // namespace bench
