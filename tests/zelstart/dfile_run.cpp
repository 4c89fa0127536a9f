// The download on its own, for the tests: a program that connects, runs DownloadAll once and prints what
// it saw. Copied beside the files it is to update, it is "the program" whose folder they land in.
//
//   dfile_run HOST PORT DATABASE USER PASSWORD PAUSE_MS ANSWERS
//
// ANSWERS message boxes are answered with OK. It prints one line per message box, "box", caption and
// text, then "LastFilePath" and the path, or "error" and the message of an exception, which gives exit code 3.
// Bytes below 0x20 and the backslash are printed escaped (\r, \n, \xNN, \\).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/exception.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"
#include "zelstart/common.h"
#include "zelstart/dfile.h"
#include "zelstart/progress.h"

namespace {

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintLine(const std::string& kind, const std::string& first, const std::string& second = "") {
  std::string line = kind + "\t" + Escaped(first) + (second.empty() ? "" : "\t" + Escaped(second)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fputs("usage: dfile_run HOST PORT DATABASE USER PASSWORD PAUSE_MS ANSWERS\n", stderr);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::vector<std::string> settings(argv + 1, argv + argc);
  int applicationArgc = 1;
  ui::Application application(applicationArgc, argv, "ZelStart");
  application.CreateForm(fCommon);
  application.CreateForm(fDFile);
  application.CreateForm(fProgress);
  db::Connection& connection = fCommon->ZConnectionMain;
  connection.HostName = settings[0];
  connection.Port = std::atoi(settings[1].c_str());
  connection.Database = settings[2];
  connection.User = settings[3];
  connection.Password = settings[4];
  fDFile->Download.PauseMilliseconds = std::atoi(settings[5].c_str());

  std::vector<testing_support::Answer> answers(std::atoi(settings[6].c_str()), testing_support::ClickButton("OK"));
  int status = 0;
  {
    testing_support::ModalAnswerer answerer(answers);
    try {
      connection.Connect();
      fDFile->Download.SetMode(1);
      fDFile->Download.DownloadAll();
    } catch (const text::Exception& error) {
      PrintLine("error", error.Message());
      status = 3;
    }
    for (const testing_support::ModalWindow& box : answerer.Seen()) PrintLine("box", box.caption, box.text);
  }
  PrintLine("LastFilePath", fDFile->Download.LastFilePath);
  return status;
}
