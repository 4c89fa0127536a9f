// The other settings dialog: loading the countdown from the program's own INI file, normalising the edit,
// and what OK, Cancel, Esc and the close box write.
#include "zelstart/etcdef.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.h"
#include "platform/os/os.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::Window;

namespace {

// The program's own INI file lies beside this test program, in a folder of its own.
const std::string kIniFile =
    std::filesystem::path(text::ToUtf8(os::ProgramFilePath())).replace_extension(".INI").string();
// The Tab key's virtual-key code, sent so the focus leaves the edit for the next control in the
// tab order.
constexpr std::uint16_t kVkTab = 0x09;

// Each test creates the dialog into the global fEtcDef and resets it itself, and the fixture
// removes the program's INI file before and after each test, so no stored Timer carries from one
// test into the next.
class EtcDefTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(kIniFile); }
  void TearDown() override {
    fEtcDef.reset();
    // remove_all, not remove, because one test puts a folder where the file belongs; plain remove
    // would fail on a folder that is not empty.
    std::filesystem::remove_all(kIniFile);
  }

  // Written in binary so each case's CRLF line ends reach the file byte for byte.
  static void PutIni(const std::string& bytes) { std::ofstream(kIniFile, std::ios::binary) << bytes; }
  static void CreateDialog() { ui::Application::Instance().CreateForm(fEtcDef); }
  // The stored value as the INI rules read it; "(none)" when the file or the key is missing.
  static std::string StoredTimer() { return ini::IniFile(kIniFile).ReadString("Etc", "Timer", "(none)"); }

  // Shows the dialog modally and answers it.
  static void ShowDialog(std::vector<Answer> answers) {
    // The answerer is set up before ShowModal blocks, so its answers can act on the windows the
    // modal loop opens.
    ModalAnswerer answerer(std::move(answers));
    fEtcDef->ShowModal();
  }
};

// Types `text` over the edit's text, the focus in the edit.
Answer Type(const std::string& text) {
  // The focus goes into the edit first, so that leaving it later, by Tab or OK, normalises the
  // typed text.
  return [text](Window& window) {
    window.Focus("EditTimer");
    window.SetText("EditTimer", text);
  };
}

// Joins two answers into one, so that typing and closing both happen within a single showing of
// the dialog.
Answer Then(Answer first, Answer second) {
  return [first, second](Window& window) {
    first(window);
    second(window);
  };
}

TEST_F(EtcDefTest, TheFileIsTheProgramsPathWithTheExtensionINI) { EXPECT_EQ(ProgramIniPath(), text::FromUtf8(kIniFile)); }

TEST_F(EtcDefTest, LoadsTheTimerAsAnIntegerWithZeroForAnythingElse) {
  struct Case {
    const char* what;
    std::string ini;  // empty: no file
    std::string shown;
  } cases[] = {
      {"no file", "", "0"},
      {"stored value", "[Etc]\r\nTimer=10\r\n", "10"},
      {"negative value", "[Etc]\r\nTimer=-5\r\n", "-5"},
      {"not an integer", "[Etc]\r\nTimer=abc\r\n", "0"},
      {"key in another section", "[Firebird]\r\nTimer=10\r\n", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed for every case, since the previous case's file would otherwise be read where "no
    // file" is expected.
    std::filesystem::remove(kIniFile);
    if (!c.ini.empty()) PutIni(c.ini);
    CreateDialog();

    EXPECT_EQ(fEtcDef->EditTimer.Text(), c.shown);
    // TimerSeconds follows the shown text: "abc" shows "0" and gives 0.
    EXPECT_EQ(fEtcDef->TimerSeconds(), std::stoi(c.shown));
    EXPECT_EQ(std::filesystem::exists(kIniFile), !c.ini.empty());  // loading writes nothing
    EXPECT_EQ(fEtcDef->Caption(), "fEtcDef");
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, LeavingTheEditNormalisesItsTextToAnInteger) {
  struct Case {
    std::string typed, shown;
  } cases[] = {{"abc", "0"}, {"", "0"}, {" 12", "12"}, {"-5", "-5"}, {"$10", "16"}, {"12 ", "0"}};
  for (const Case& c : cases) {
    CreateDialog();
    std::string shown;
    ShowDialog({Then(Type(c.typed), [&](Window& window) {
      // The text is read only after Tab has moved the focus on, so it is the normalised value, not
      // the typed one.
      window.PressKey(kVkTab);  // on to OK
      shown = window.Text("EditTimer");
      window.PressCloseBox();
    })});
    EXPECT_EQ(shown, c.shown) << '"' << c.typed << '"';
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, OkKeepsAndWritesTheTypedValueWithoutBounds) {
  // The value is not bounded: -5 and 0 are written exactly as typed.
  for (const std::string value : {"30", "-5", "0"}) {
    SCOPED_TRACE(value);
    std::filesystem::remove(kIniFile);
    PutIni("[Other]\r\nKeep=1\r\n[Etc]\r\nTimer=10\r\n");
    CreateDialog();

    ShowDialog({Then(Type(value), ClickButton("OK"))});

    EXPECT_EQ(fEtcDef->EditTimer.Text(), value);
    EXPECT_EQ(fEtcDef->TimerSeconds(), std::stoi(value));
    EXPECT_EQ(StoredTimer(), value);
    // The section the dialog does not own survives its write.
    EXPECT_EQ(ini::IniFile(kIniFile).ReadString("Other", "Keep", ""), "1");
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, OkNormalisesWhatWasTypedBeforeWritingIt) {
  CreateDialog();
  ShowDialog({Then(Type("abc"), ClickButton("OK"))});

  EXPECT_EQ(fEtcDef->EditTimer.Text(), "0");
  EXPECT_EQ(StoredTimer(), "0");
}

TEST_F(EtcDefTest, ClosingWithoutOkPutsThePreviousValueBackAndWritesIt) {
  struct Case {
    const char* way;
    Answer close;
  } cases[] = {
      {"ｷｬﾝｾﾙ", ClickButton("ｷｬﾝｾﾙ"_sj)},
      {"Esc", testing_support::PressEscape()},
      {"close box", testing_support::PressCloseBox()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    std::filesystem::remove(kIniFile);
    PutIni("[Etc]\r\nTimer=10\r\n");
    CreateDialog();

    // 30 is typed, then the dialog closes without OK: the snapshot 10 comes back and is written
    // again.
    ShowDialog({Then(Type("30"), c.close)});

    EXPECT_EQ(fEtcDef->EditTimer.Text(), "10");
    EXPECT_EQ(fEtcDef->TimerSeconds(), 10);
    EXPECT_EQ(StoredTimer(), "10");
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, TheFirstCloseCreatesTheFileEvenWithoutOk) {
  CreateDialog();
  // With no file at all, Esc alone still writes Timer=0.
  ShowDialog({testing_support::PressEscape()});

  EXPECT_EQ(StoredTimer(), "0");
}

TEST_F(EtcDefTest, EachShowingTakesAFreshSnapshot) {
  CreateDialog();
  ShowDialog({Then(Type("30"), ClickButton("OK"))});
  // The second showing snapshots 30, the value OK kept, so Cancel restores 30 rather than the
  // first load's 0.
  ShowDialog({Then(Type("40"), ClickButton("ｷｬﾝｾﾙ"_sj))});

  EXPECT_EQ(fEtcDef->EditTimer.Text(), "30");
  EXPECT_EQ(StoredTimer(), "30");
}

TEST_F(EtcDefTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
  CreateDialog();
  // A folder at the INI path makes the write fail.
  std::filesystem::create_directory(kIniFile);  // a folder holds the file's name
  bool shownMeanwhile = false;
  // The first OK fails to write and opens a message box while the dialog stays visible. The folder
  // is removed before that box's OK, so the third answer's OK on the dialog writes.
  ModalAnswerer answers({
      ClickButton("OK"),
      [&](Window& box) {
        shownMeanwhile = fEtcDef->Visible();
        std::filesystem::remove(kIniFile);
        ClickButton("OK")(box);
      },
      ClickButton("OK"),
  });
  fEtcDef->ShowModal();

  ASSERT_EQ(answers.Seen().size(), 3u);
  EXPECT_EQ(answers.Seen()[1].objectName, "MessageBox");
  EXPECT_EQ(answers.Seen()[1].caption, "ZelStart");
  EXPECT_TRUE(shownMeanwhile);
  EXPECT_EQ(answers.Seen()[2].objectName, "fEtcDef");
  // The value reaches the file once the folder is gone and OK is clicked again.
  EXPECT_EQ(StoredTimer(), "0");
}

TEST_F(EtcDefTest, TheButtonsStandCancelThenOkAndTheTabOrderIsEditOkCancel) {
  CreateDialog();
  TfEtcDef& d = *fEtcDef;
  EXPECT_EQ(d.Label1.Caption(), "タイマー"_sj);
  EXPECT_EQ(d.Label2.Caption(), "秒"_sj);
  EXPECT_EQ(d.ButtonCancel.Caption(), "ｷｬﾝｾﾙ"_sj);

  std::vector<std::string> focused;
  ShowDialog({[&](Window& window) {
    EXPECT_LT(window.Bounds("Label1").left, window.Bounds("EditTimer").left);
    EXPECT_GT(window.Bounds("Label2").left, window.Bounds("EditTimer").left);
    EXPECT_LT(window.Bounds("ButtonCancel").left, window.Bounds("ButtonOk").left);
    EXPECT_GT(window.Bounds("ButtonOk").top, window.Bounds("EditTimer").top);
    window.Focus("EditTimer");
    // Three Tabs from the edit go to OK, then Cancel, then back round to the edit.
    for (int i = 0; i < 3; ++i) {
      window.PressKey(kVkTab);
      focused.push_back(window.Focused());
    }
    window.PressCloseBox();
  }});
  EXPECT_EQ(focused, (std::vector<std::string>{"ButtonOk", "ButtonCancel", "EditTimer"}));
}

}  // namespace
