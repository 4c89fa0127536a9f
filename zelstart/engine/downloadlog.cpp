// The logs: dated lines appended to a file.
#include "zelstart/engine/downloadlog.h"

#include <utility>

#include "platform/os/os.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"
#include "zelstart/engine/texts.h"

namespace {

// The text on one line: a log entry must not break, whatever a message or a name holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace

LogFile::LogFile(std::string path, EngineEvents& events) : path_(std::move(path)), events_(events) {}

void LogFile::Write(const std::string& message) {
  std::string reason;
  if (os::AppendToFile(path_, text::Format("%s %s\r\n", NowText(), OneLine(message)), &reason) || failureShown_) {
    return;
  }
  failureShown_ = true;
  events_.ShowNotice("出力ファイルを開けません\r"_sj + path_ + "\r" + reason);
}

void LogFile::Delete() {
  if (os::FileExists(path_) && !os::DeleteFile(path_)) events_.ShowError("ファイルが削除できません\r"_sj + path_);
}
