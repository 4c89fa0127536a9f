// The demo application that ZelStart downloads and starts in scripts/demo: it shows, and prints, how it was
// started and what it finds in the database abc.FDB beside it (opened embedded, as on the workstation).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"

namespace {

std::string CommandLine(const ui::Application& app) {
  std::string line;
  for (int i = 1; i <= app.ParamCount(); ++i) {
    if (i > 1) line += ' ';
    line += app.ParamStr(i);
  }
  return line;
}

std::string WorkingFolder() {
  const std::u8string folder = std::filesystem::current_path().u8string();
  return text::FromUtf8(std::string(folder.begin(), folder.end()));
}

// The structure version and the customers of the demo database, or why they could not be read.
std::vector<std::string> DatabaseLines() {
  db::Connection connection;
  connection.Database = os::PathBesideProgram("abc.FDB");
  connection.User = "sysdba";
  try {
    connection.Connect();
    db::Query query(connection);
    query.SetSQL("SELECT VERSION FROM SYSINFO");
    query.Open();
    std::vector<std::string> lines = {"database structure: " + (query.Eof() ? "?" : query.FieldByName("VERSION").AsString()),
                                      "customers in abc.FDB:"};
    query.SetSQL("SELECT NAME, EMAIL, CITY FROM CUSTOMER ORDER BY ID");
    query.Open();
    for (; !query.Eof(); query.Next()) {
      lines.push_back("  " + query.FieldByName("NAME").AsString() + " <" + query.FieldByName("EMAIL").AsString() +
                      "> " + query.FieldByName("CITY").AsString());
    }
    return lines;
  } catch (const std::exception& e) {
    return {"abc.FDB: " + std::string(e.what())};
  }
}

class TfDemo : public ui::Form {
 public:
  TfDemo() : ui::Form("fDemo", "ZelDemoApp") { SetSize(460, 260); }
  void ShowLines(const std::vector<std::string>& lines) {
    int top = 16;
    for (const auto& line : lines) {
      labels_.push_back(std::make_unique<ui::Label>(*this, "Label" + std::to_string(labels_.size()), line));
      labels_.back()->SetBounds(16, top, 430, 20);
      top += 24;
    }
  }
  // Offscreen nobody can close the window: it closes itself.
  void CloseAfter(int milliseconds) {
    closer_.SetInterval(milliseconds);
    closer_.OnTimer = [this] { Close(); };
    closer_.SetEnabled(true);
  }

 private:
  std::vector<std::unique_ptr<ui::Label>> labels_;
  ui::Timer closer_{*this, "TimerClose"};
};

std::unique_ptr<TfDemo> fDemo;

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv, "ZelDemoApp");
  // scripts/demo waits for this process to end before it returns.
  std::ofstream(text::ToUtf8(os::PathBesideProgram("ZelDemoApp.pid"))) << os::CurrentProcessId() << "\n";
  std::vector<std::string> lines = {"started with: " + CommandLine(app), "working folder: " + WorkingFolder()};
  for (const auto& line : DatabaseLines()) lines.push_back(line);
  for (const auto& line : lines) std::printf("%s\n", text::ToUtf8(line).c_str());
  std::fflush(stdout);

  app.CreateForm(fDemo);
  fDemo->ShowLines(lines);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) == "offscreen") fDemo->CloseAfter(3000);
  app.Run();
  return 0;
}
