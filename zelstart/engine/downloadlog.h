// The download log "DownLoadFileLog.txt": one line per step of a download, for the administrator to read
// afterwards.
#pragma once

#include <string>

#include "zelstart/engine/events.h"

class DownloadLog {
 public:
  // The log in `folder` (ending in a separator). The first line that cannot be written is a notice to
  // `events` naming the file and the system's reason; the lines after it go unsaid, as the run goes on.
  DownloadLog(std::string folder, EngineEvents& events);

  const std::string& Path() const { return path_; }
  // Appends "date-time message" and CR LF; a message that holds a line break is written on one line.
  void Write(const std::string& message);
  // Starts the log afresh: the file of the last download goes. A file that cannot be removed is an error to
  // `events`.
  void Delete();

 private:
  std::string path_;
  EngineEvents& events_;
  bool failureShown_ = false;
};
