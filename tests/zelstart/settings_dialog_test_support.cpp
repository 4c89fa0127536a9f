// The program's folder for the database settings dialogs' tests, and the steps that drive the dialogs.
#include "settings_dialog_test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/os.h"
#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/firebird.h"
#include "zelstart/common.h"
#include "zelstart/errdisp.h"

namespace {

namespace fs = std::filesystem;

// The program's own path, converted to UTF-8 so that std::filesystem reads the same name on every
// system.
fs::path ProgramFile() { return fs::path(text::ToUtf8(os::ProgramFilePath())); }
// `name` may hold sub-folders, which the `/` operator joins beneath the program's folder.
fs::path Beside(const std::string& name) { return ProgramFile().parent_path() / name; }

// Everything in the program's folder but the program and the Firebird client library, which a Windows workstation
// has beside the program (the Windows build puts the tests' stand-in there).
void EmptyProgramFolder() {
  // Each entry is compared with the program's full path, so only the program file itself and
  // "fbclient.dll" stay. Sub-folders that Put made are removed with all their contents.
  for (const fs::directory_entry& entry : fs::directory_iterator(ProgramFile().parent_path())) {
    if (entry.path() != ProgramFile() && entry.path().filename() != "fbclient.dll") fs::remove_all(entry.path());
  }
}

}  // namespace

void SettingsDialogTest::SetUp() {
  EmptyProgramFolder();
  // The error window is created only when it does not exist yet. SetUp never resets it, so one
  // instance serves every test of the executable.
  if (!fErrDisp) ui::Application::Instance().CreateForm(fErrDisp);
}

// Emptying the folder again keeps one test's settings files from reaching the next test.
void SettingsDialogTest::TearDown() { EmptyProgramFolder(); }

// This is the folder in the dialogs' own form, from os::ProgramFolder. Beside builds
// std::filesystem paths for the tests' own file access.
std::string SettingsDialogTest::Folder() { return os::ProgramFolder(os::ProgramFilePath()); }

// For example, a folder "C:\app" and the name "sub/x.ini" give "C:\app\sub/x.ini": the separator
// is added only between the folder and the name.
std::string SettingsDialogTest::InFolder(const std::string& name) {
  return Folder() + os::HostPaths().separator + name;
}

void SettingsDialogTest::Put(const std::string& name, const std::string& bytes) {
  // The folders must exist before the stream can create the file. create_directories does nothing
  // when they are already there.
  fs::create_directories(Beside(name).parent_path());
  std::ofstream(Beside(name), std::ios::binary) << bytes;
}

bool SettingsDialogTest::Exists(const std::string& name) { return fs::exists(Beside(name)); }

std::string SettingsDialogTest::Contents(const std::string& name) {
  // When the file is missing, nothing is read and the result is an empty string, the same as for
  // an empty file.
  std::ifstream file(Beside(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool SettingsDialogTest::OwnerOnly(const std::string& name) {
#ifdef _WIN32
  // A Windows settings file takes its folder's access rules, as every file a Windows program writes does.
  return Exists(name);
#else
  struct stat st {};
  // A failed stat counts as false. The mask 0077 keeps only the group and other bits: mode 0600
  // gives 0 and passes, while 0644 gives 0044 and fails.
  return stat(Beside(name).c_str(), &st) == 0 && (st.st_mode & 0077) == 0;
#endif
}

testing_support::Answer Type(const std::string& name, const std::string& text) {
  // The lambda holds copies of `name` and `text`, so the answer can run after the caller's strings
  // are gone.
  return [name, text](testing_support::Window& window) { window.SetText(name, text); };
}

testing_support::Answer Steps(std::vector<testing_support::Answer> steps) {
  // The answers are copied into the lambda and run in the order given, all on the one window
  // passed in.
  return [steps](testing_support::Window& window) {
    for (const auto& step : steps) step(window);
  };
}

testing_support::Answer PressKey(std::uint16_t key, ui::ShiftState shift) {
  return [key, shift](testing_support::Window& window) { window.PressKey(key, shift); };
}

testing_support::Answer CloseWithoutOk(const std::string& way, const std::string& cancelButton) {
  if (way == "Cancel") return testing_support::ClickButton(cancelButton);
  if (way == "Escape") return testing_support::PressEscape();
  // Any `way` other than "Cancel" or "Escape" ends here, "CloseBox" included.
  return testing_support::PressCloseBox();
}

std::vector<std::string> KeyLines(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    // Dropping a trailing '\r' lets CRLF files compare as plain lines. Lines without '=', such as
    // "[Firebird]" or blank lines, are left out.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('=') != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string ServerSettings(const std::string& databasePath) {
  const testing_support::FirebirdServer& server = testing_support::Server();
  return "[Firebird]\r\nHostName=" + server.host + "/" + std::to_string(server.port) + "\r\nDatabase=" +
         text::FromUtf8(databasePath) + "\r\nUser=" + server.user + "\r\nPassword=" +
         EncodeHexInverted(server.password) + "\r\n";
}
