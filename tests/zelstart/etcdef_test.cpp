// The other settings dialog: loading the countdown from the program's own INI file, normalising the edit,
// and what OK, Cancel, Esc and the close box write.
#include "zelstart/etcdef.h"

#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;

namespace {

// The program's own INI file lies beside this test program, in a folder of its own.
const std::string kIniFile = (std::filesystem::canonical("/proc/self/exe").parent_path() / "etcdef_test.INI").string();

class EtcDefTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(kIniFile); }
  void TearDown() override {
    fEtcDef.reset();
    std::filesystem::remove_all(kIniFile);
  }

  static void PutIni(const std::string& bytes) { std::ofstream(kIniFile, std::ios::binary) << bytes; }
  static void CreateDialog() { ui::Application::Instance().CreateForm(fEtcDef); }
  // The stored value as the INI rules read it; "(none)" when the file or the key is missing.
  static std::string StoredTimer() { return ini::IniFile(kIniFile).ReadString("Etc", "Timer", "(none)"); }

  // Shows the dialog modally and answers it.
  static void ShowDialog(std::vector<Answer> answers) {
    ModalAnswerer answerer(std::move(answers));
    fEtcDef->ShowModal();
  }
};

QLineEdit& EditTimer(QWidget& window) { return *window.findChild<QLineEdit*>("EditTimer"); }

// Types `text` over the edit's text, the focus in the edit.
Answer Type(const std::string& text) {
  return [text](QWidget& window) {
    EditTimer(window).setFocus();
    EditTimer(window).setText(QString::fromStdString(text));
  };
}

Answer Then(Answer first, Answer second) {
  return [first, second](QWidget& window) {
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
    std::filesystem::remove(kIniFile);
    if (!c.ini.empty()) PutIni(c.ini);
    CreateDialog();

    EXPECT_EQ(fEtcDef->EditTimer.Text(), c.shown);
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
    ShowDialog({Then(Type(c.typed), [&](QWidget& window) {
      QTest::keyClick(&EditTimer(window), Qt::Key_Tab);  // on to OK
      shown = EditTimer(window).text().toStdString();
      window.close();
    })});
    EXPECT_EQ(shown, c.shown) << '"' << c.typed << '"';
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, OkKeepsAndWritesTheTypedValueWithoutBounds) {
  for (const std::string value : {"30", "-5", "0"}) {
    SCOPED_TRACE(value);
    std::filesystem::remove(kIniFile);
    PutIni("[Other]\r\nKeep=1\r\n[Etc]\r\nTimer=10\r\n");
    CreateDialog();

    ShowDialog({Then(Type(value), ClickButton("OK"))});

    EXPECT_EQ(fEtcDef->EditTimer.Text(), value);
    EXPECT_EQ(fEtcDef->TimerSeconds(), std::stoi(value));
    EXPECT_EQ(StoredTimer(), value);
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

    ShowDialog({Then(Type("30"), c.close)});

    EXPECT_EQ(fEtcDef->EditTimer.Text(), "10");
    EXPECT_EQ(fEtcDef->TimerSeconds(), 10);
    EXPECT_EQ(StoredTimer(), "10");
    fEtcDef.reset();
  }
}

TEST_F(EtcDefTest, TheFirstCloseCreatesTheFileEvenWithoutOk) {
  CreateDialog();
  ShowDialog({testing_support::PressEscape()});

  EXPECT_EQ(StoredTimer(), "0");
}

TEST_F(EtcDefTest, EachShowingTakesAFreshSnapshot) {
  CreateDialog();
  ShowDialog({Then(Type("30"), ClickButton("OK"))});
  ShowDialog({Then(Type("40"), ClickButton("ｷｬﾝｾﾙ"_sj))});

  EXPECT_EQ(fEtcDef->EditTimer.Text(), "30");
  EXPECT_EQ(StoredTimer(), "30");
}

TEST_F(EtcDefTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
  CreateDialog();
  std::filesystem::create_directory(kIniFile);  // a folder holds the file's name
  bool shownMeanwhile = false;
  ModalAnswerer answers({
      ClickButton("OK"),
      [&](QWidget& box) {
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
  EXPECT_EQ(StoredTimer(), "0");
}

TEST_F(EtcDefTest, TheButtonsStandCancelThenOkAndTheTabOrderIsEditOkCancel) {
  CreateDialog();
  TfEtcDef& d = *fEtcDef;
  EXPECT_EQ(d.Label1.Caption(), "タイマー"_sj);
  EXPECT_EQ(d.Label2.Caption(), "秒"_sj);
  EXPECT_EQ(d.ButtonCancel.Caption(), "ｷｬﾝｾﾙ"_sj);
  EXPECT_LT(d.Label1.Widget()->x(), d.EditTimer.Widget()->x());
  EXPECT_GT(d.Label2.Widget()->x(), d.EditTimer.Widget()->x());
  EXPECT_LT(d.ButtonCancel.Widget()->x(), d.ButtonOk.Widget()->x());
  EXPECT_GT(d.ButtonOk.Widget()->y(), d.EditTimer.Widget()->y());

  std::vector<std::string> focused;
  ShowDialog({[&](QWidget& window) {
    EditTimer(window).setFocus();
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
      focused.push_back(window.focusWidget()->objectName().toStdString());
    }
    window.close();
  }});
  EXPECT_EQ(focused, (std::vector<std::string>{"ButtonOk", "ButtonCancel", "EditTimer"}));
}

}  // namespace
