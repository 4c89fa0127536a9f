// The logs the administrator reads afterwards: the download log "DownLoadFileLog.txt", one line per step of a
// download, and the restructuring's log of its failures.
#pragma once

#include <string>

#include "zelstart/engine/events.h"

// A log file of dated lines.
class LogFile {
 public:
  // The first line that cannot be written is a notice to `events` naming the file and the system's reason;
  // the lines after it go unsaid, as the run goes on.
  LogFile(std::string path, EngineEvents& events);

  const std::string& Path() const { return path_; }
  // Appends "date-time message" and CR LF; a message that holds a line break is written on one line.
  void Write(const std::string& message);
  // Starts the log afresh: the file of the last run goes. A file that cannot be removed is an error to
  // `events`.
  void Delete();

 private:
  std::string path_;
  EngineEvents& events_;
  bool failureShown_ = false;
};

// The download log in `folder` (ending in a separator).
class DownloadLog : public LogFile {
 public:
  DownloadLog(const std::string& folder, EngineEvents& events) : LogFile(folder + "DownLoadFileLog.txt", events) {}
};
