// The demo application: shows and prints how it was started and which customers it finds in abc.FDB.
#include <unistd.h>

#include <cstdio>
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
  for (int i = 1; i <= app.ParamCount(); ++i) line += (i > 1 ? " " : "") + app.ParamStr(i);
  return line;
}

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? text::FromUtf8(buffer.data()) : std::string();
}

// The customers of the demo database beside the program, or the reason they could not be read.
std::vector<std::string> Customers() {
  db::Connection connection;
  connection.Database = os::ProgramFolder(os::ProgramFilePath()) + "/abc.FDB";
  connection.User = "sysdba";
  try {
    connection.Connect();
    db::Query query(connection);
    query.SetSQL("SELECT NAME, EMAIL FROM CUSTOMER ORDER BY ID");
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next())
      rows.push_back(query.FieldByName("NAME").AsString() + " <" + query.FieldByName("EMAIL").AsString() + ">");
    return rows;
  } catch (const std::exception& e) {
    return {"abc.FDB: "_sj + e.what()};
  }
}

class TfDemo : public ui::Form {
 public:
  TfDemo() : ui::Form("fDemo", "ZelDemoApp") { SetSize(420, 260); }
  void ShowLines(const std::vector<std::string>& lines) {
    int top = 16;
    for (const auto& line : lines) {
      labels_.push_back(std::make_unique<ui::Label>(*this, "Label" + std::to_string(labels_.size()), line));
      labels_.back()->SetBounds(16, top, 390, 20);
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
  std::vector<std::string> lines = {"started with: " + CommandLine(app), "working folder: " + WorkingFolder(),
                                    "customers in abc.FDB:"};
  for (const auto& customer : Customers()) lines.push_back("  " + customer);
  for (const auto& line : lines) std::printf("%s\n", text::ToUtf8(line).c_str());
  std::fflush(stdout);

  app.CreateForm(fDemo);
  fDemo->ShowLines(lines);
  if (std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") == "offscreen")
    fDemo->CloseAfter(3000);
  app.Run();
  return 0;
}
