// ZelConf's window: a click starts ZelStart beside ZelConf with the menu argument, or names the path it tried.
#include "zelconf/main.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/child_process.h"
#include "tests/support/modal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_path.h"
#include "tests/support/window_driver.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using Lines = std::vector<std::string>;

// The file names the build gives the programs ("ZelStart.exe" on Windows).
constexpr const char* kZelStart = ZELSTART_FILE_NAME;
constexpr const char* kZelConf = ZELCONF_FILE_NAME;

fs::path ThisProgram() { return testing_support::Utf8Path(text::ToUtf8(os::ProgramFilePath())); }

// Puts the probe into `folder` under ZelStart's file name.
void PutProbeAsZelStart(const TempDir& folder) {
  fs::copy_file(testing_support::FromUnixPath(LAUNCH_PROBE), folder.File(kZelStart));
}

// The arguments the probe was started with, once it has written them (it runs detached).
Lines ArgumentsOfProbe(const TempDir& folder) {
  const fs::path written = folder.File("arguments.txt");
  for (int wait = 0; wait < 6000 && !fs::exists(written); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Lines arguments;
  std::ifstream in(written);
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  return arguments;
}

// Runs the test in another current folder and comes back.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(StartLauncher, StartsTheProgramWithTheMenuArgumentAlone) {
  TempDir folder;
  PutProbeAsZelStart(folder);

  EXPECT_TRUE(StartLauncher(folder.File(kZelStart)));
  // One argument, whatever its text, selects ZelStart's menu.
  EXPECT_EQ(ArgumentsOfProbe(folder), Lines{"this_is_auto_start"});
}

TEST(StartLauncher, FailsForAFileThatCannotBeStarted) {
  TempDir folder;
  std::ofstream(folder.File("NotAProgram")) << "text\n";
  fs::permissions(folder.File("NotAProgram"), fs::perms::owner_read | fs::perms::owner_write);

  for (const std::string& path : {folder.File("Missing"), folder.File("NotAProgram")}) {
    EXPECT_FALSE(StartLauncher(path)) << path;
  }
}

class ZelConfWindow : public testing::Test {
 protected:
  void SetUp() override {
    ui::Application::Instance().CreateForm(fMain);
    fMain->Show();
  }
  void TearDown() override { fMain.reset(); }
};

TEST_F(ZelConfWindow, WithoutZelStartBesideItTheMessageNamesThePathTried) {
  // Nothing named ZelStart lies beside this test program; the current folder must not matter.
  TempDir elsewhere;
  PutProbeAsZelStart(elsewhere);
  InFolder current(elsewhere.Path());
  testing_support::ModalAnswerer answers({testing_support::ClickButton("OK")});

  fMain->ButtonConf.Click();

  ASSERT_EQ(answers.Seen().size(), 1u);
  const std::string tried = text::FromUtf8((ThisProgram().parent_path() / kZelStart).string());
  EXPECT_EQ(answers.Seen()[0].text, "ソフト起動に失敗しました。\r"_sj + tried);
  EXPECT_EQ(answers.Seen()[0].caption, "");
  EXPECT_EQ(answers.Seen()[0].buttons, Lines{"OK"});
  EXPECT_TRUE(fMain->Visible());
  EXPECT_FALSE(fs::exists(elsewhere.File("arguments.txt")));
}

// Run only by ClickStartsZelStartBesideZelConf, in a copy of this program that has ZelStart beside it.
TEST_F(ZelConfWindow, DISABLED_ClickStartsTheProgramBesideIt) {
  testing_support::ModalAnswerer noMessage;
  fMain->ButtonConf.Click();
  EXPECT_TRUE(fMain->Visible());
}

TEST(ZelConfProgram, ClickStartsZelStartBesideZelConf) {
  TempDir folder;
  fs::copy_file(ThisProgram(), folder.File(kZelConf));
  PutProbeAsZelStart(folder);

  const testing_support::ProcessResult zelConf = testing_support::RunProcess(
      {folder.File(kZelConf), "--gtest_filter=ZelConfWindow.DISABLED_ClickStartsTheProgramBesideIt",
       "--gtest_also_run_disabled_tests"});

  EXPECT_EQ(zelConf.exitCode, 0) << zelConf.output << zelConf.errors;
  EXPECT_NE(zelConf.output.find("[  PASSED  ] 1 test"), std::string::npos) << zelConf.output;
  EXPECT_EQ(ArgumentsOfProbe(folder), Lines{"this_is_auto_start"});
}

TEST_F(ZelConfWindow, EscCloses) {
  testing_support::Window window = testing_support::Window::Shown("fMain");
  window.Focus("ButtonConf");
  window.PressEscape();

  EXPECT_FALSE(fMain->Visible());
  EXPECT_TRUE(ui::Application::Instance().Terminated());
}

}  // namespace
