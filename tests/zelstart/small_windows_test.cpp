// The error window (the caught exception's message, the copy, closing), the help window and the version
// window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"
#include "zelstart/aboutbox.h"
#include "zelstart/errdisp.h"
#include "zelstart/help.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::Rect;
using testing_support::Window;

namespace {

// This converts CP932 text to UTF-8. The help test compares both the memo's text and its
// expectation through it.
std::string Utf8(const std::string& cp932) { return text::ToUtf8(cp932); }

bool CentredOnTheScreen(const Window& window) {
  // The check compares doubled centres, so nothing is halved. Example: a screen at left 0 and 1920
  // wide, with a frame 328 wide at left 796: 2·796+328 = 1920, so the difference is 0.
  const Rect frame = window.Frame(), screen = Window::WorkArea();
  // Within a pixel: an odd difference of sizes cannot be split evenly.
  return std::abs(2 * frame.left + frame.width - (2 * screen.left + screen.width)) <= 2 &&
         std::abs(2 * frame.top + frame.height - (2 * screen.top + screen.height)) <= 2;
}

// The message of a failed connection as the database layer words it, over several lines.
const std::string kMessage = "接続できません\rI/O error during \"open\" operation for file \"C:\\データ\\本社.FDB\""_sj;
// The memo shows it line by line.
const std::string kShown = "接続できません\r\nI/O error during \"open\" operation for file \"C:\\データ\\本社.FDB\""_sj;

// Each test gets a newly created error window and frees it afterwards, so text typed into the memo
// cannot carry over to the next test.
class ErrorWindow : public testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().CreateForm(fErrDisp); }
  void TearDown() override { fErrDisp.reset(); }

  struct Shown {
    int result;
    std::vector<testing_support::ModalWindow> seen;  // the error window and what it opened
  };
  // Shows the error window for a caught exception, as its callers do, answering it with `answers`.
  Shown ShowCaught(std::vector<Answer> answers) {
    // The answerer is constructed before the window opens, so it is in place when ShowModal runs.
    // Seen reports the windows it answered.
    ModalAnswerer answerer(std::move(answers));
    try {
      throw text::Exception(kMessage);
    } catch (const text::Exception& error) {
      // ErrorException points at the exception caught here, which lives only inside this catch
      // block. For that reason ShowModal runs, and the result is taken, before the block ends.
      fErrDisp->ErrorException = &error;
      const int result = fErrDisp->ShowModal();
      return {result, answerer.Seen()};
    }
  }
};

TEST_F(ErrorWindow, IsLaidOutAsDesigned) {
  TfErrDisp& w = *fErrDisp;
  EXPECT_EQ(w.Caption(), "fErrDisp");
  EXPECT_EQ(w.Label1.Caption(), "エラー発生確認してください。"_sj);
  EXPECT_EQ(w.Button2.Caption(), "コピー"_sj);
  EXPECT_EQ(w.Button1.Caption(), "閉じる"_sj);
  // The window is shown so that the driver can measure its live bounds. It is hidden again at the
  // end of the test.
  w.Show();
  Window shown = Window::Shown("fErrDisp");
  EXPECT_EQ(shown.Size().width, 470);
  EXPECT_EQ(shown.Size().height, 311);
  EXPECT_EQ(shown.Frame().left, 192);
  EXPECT_EQ(shown.Frame().top, 114);
  for (const char* onPanel : {"Label1", "Button2", "Button1"}) EXPECT_EQ(shown.ParentOf(onPanel), "Panel1") << onPanel;
  EXPECT_FALSE(shown.ReadOnly("Memo1"));
  EXPECT_EQ(shown.FontFamily("Memo1"), "ＭＳ ゴシック"_sj);
  EXPECT_EQ(shown.FontPixels("Memo1"), 16);

  // Sizeable: the panel keeps the top 57 pixels, the close button the top right corner, the memo the rest.
  auto rightGap = [&] {
    const Rect button = shown.Bounds("Button1");
    return shown.Client().width - (button.left + button.width);
  };
  const int gapAsDesigned = rightGap();
  // At a client size of 600×400, the panel should span 600×57 at the top and the memo fill the
  // remaining 400−57 = 343 pixels below it.
  w.SetClientSize(600, 400);
  const Rect panel = shown.Bounds("Panel1"), memo = shown.Bounds("Memo1");
  EXPECT_EQ(std::vector<int>({panel.left, panel.top, panel.width, panel.height}), std::vector<int>({0, 0, 600, 57}));
  EXPECT_EQ(rightGap(), gapAsDesigned);
  EXPECT_EQ(shown.Bounds("Button1").top, 16);
  EXPECT_EQ(std::vector<int>({memo.left, memo.top, memo.width, memo.height}), std::vector<int>({0, 57, 600, 400 - 57}));
  w.Hide();
}

TEST_F(ErrorWindow, ShowsOnlyTheMessageAndClosesWithEscTheCloseButtonOrTheCloseBox) {
  struct Case {
    const char* way;
    Answer close;
    int result;
  } cases[] = {
      {"Esc", testing_support::PressEscape(), ui::mrOk},
      {"閉じる", ClickButton("閉じる"_sj), ui::mrOk},
      {"close box", testing_support::PressCloseBox(), ui::mrCancel},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.way);
    std::string shown;
    // A single answer reads the memo while the window is shown, then closes it the way this case
    // names.
    const int result = ShowCaught({[&](Window& window) {
                         shown = window.Text("Memo1");
                         c.close(window);
                       }}).result;
    // kMessage separates its lines with a lone '\r'. The memo shows them separated by "\r\n", as
    // in kShown.
    EXPECT_EQ(shown, kShown);
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(fErrDisp->Visible());
  }
}

TEST_F(ErrorWindow, CopiesTheSelectedTextAndSaysSo) {
  testing_support::SetClipboardText("before");
  std::string afterTheBox;
  ShowCaught({
      [](Window& window) {
        fErrDisp->Memo1.SelectAll();
        window.Click("Button2");
      },
      ClickButton("OK"),
      [&](Window& window) {
        afterTheBox = window.Text("Memo1");
        window.PressCloseBox();
      },
  });

  EXPECT_EQ(testing_support::ClipboardText(), kShown);
  EXPECT_EQ(afterTheBox, kShown);
}

TEST_F(ErrorWindow, CopyWithNothingSelectedLeavesTheClipboardAndTheMemoIsFilledAgainAfterTheBox) {
  testing_support::SetClipboardText("before");
  std::string afterTheBox;
  const auto seen = ShowCaught({
                                   [](Window& window) {
                                     // Replacing the memo's text leaves nothing selected, so
                                     // pressing the copy button must not change the clipboard.
                                     fErrDisp->Memo1.SetText("typed over");
                                     window.Click("Button2");
                                   },
                                   ClickButton("OK"),
                                   [&](Window& window) {
                                     afterTheBox = window.Text("Memo1");
                                     window.PressCloseBox();
                                   },
                               }).seen;

  EXPECT_EQ(testing_support::ClipboardText(), "before");
  // Three windows are seen: the error window, the message box, and the error window again. The
  // assert stops the test before seen[1] could be read out of range.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text, "クリップボードへコピーしました。"_sj);
  EXPECT_EQ(seen[1].caption, "");
  EXPECT_EQ(afterTheBox, kShown);
}

class SmallWindows : public testing::Test {
 protected:
  void SetUp() override {
    ui::Application::Instance().CreateForm(fHelp);
    ui::Application::Instance().CreateForm(fAboutBox);
  }
  void TearDown() override {
    fAboutBox.reset();
    fHelp.reset();
  }
};

TEST_F(SmallWindows, HelpShowsItsFiveLinesOpensOnOkAndEnterOrEscClosesIt) {
  // Enter and Esc are both tried. In both cases the help window must return mrCancel.
  for (Answer close : {testing_support::PressEnter(), testing_support::PressEscape()}) {
    std::string text;
    bool readOnly = false, focusOnOk = false, centred = false, okInside = false;
    Rect frame;
    // All values are recorded inside the answer, while the window is still shown, and checked only
    // after ShowModal returns.
    ModalAnswerer answers({[&](Window& window) {
      text = Utf8(fHelp->Memo1.Text());
      readOnly = window.ReadOnly("Memo1");
      // The designed size is the outer one: on Windows the frame takes its part of it.
      const Rect ok = window.Bounds("ButtonOK");
      // The designed size is the outer one, so the OK button's bottom edge must still fit within
      // the client height.
      okInside = ok.top + ok.height <= window.Client().height;
      focusOnOk = window.Focused() == "ButtonOK";
      centred = CentredOnTheScreen(window);
      frame = window.Size();
      close(window);
    }});

    EXPECT_EQ(fHelp->ShowModal(), ui::mrCancel);

    EXPECT_EQ(text, Utf8("本ソフト(ZelStart)は指定のデータベースより最新\r\n"
                         "のソフトをダウンロードし自動起動します。\r\n"
                         "ダウンロード先のデータベースを指定して下さい。\r\n"
                         "設定が終わりダウンロードが出来るようになったら\r\n"
                         "本ソフトを直接起動してください。"_sj));
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(okInside);
    EXPECT_TRUE(focusOnOk);
    EXPECT_TRUE(centred);
    EXPECT_EQ(fHelp->Caption(), "ヘルプ"_sj);
    EXPECT_EQ(frame.width, 328);
    EXPECT_EQ(frame.height, 250);
  }
}

TEST_F(SmallWindows, VersionWindowShowsVersion007AndEnterOrEscClosesIt) {
  TfAboutBox& w = *fAboutBox;
  EXPECT_EQ(w.Caption(), "バージョン情報"_sj);
  EXPECT_EQ(w.ProductName.Caption(), "ridorevuv");
  EXPECT_EQ(w.LabelVersion.Caption(), "Version");
  EXPECT_EQ(w.LabelVerNo.Caption(), "0.07");
  EXPECT_EQ(w.ButtonOK.Caption(), "OK");

  for (Answer close : {testing_support::PressEnter(), testing_support::PressEscape()}) {
    Rect client, version, number, icon;
    int productPixels = 0;
    // resizable starts as true and centred as false, so an answer that never ran fails both
    // checks.
    bool resizable = true, centred = false;
    std::vector<std::string> parents;
    ModalAnswerer answers({[&](Window& window) {
      client = window.Client();
      resizable = window.Resizable();
      centred = CentredOnTheScreen(window);
      productPixels = window.FontPixels("ProductName");
      version = window.Bounds("LabelVersion");
      number = window.Bounds("LabelVerNo");
      icon = window.Bounds("ProgramIcon");
      for (const char* onPanel : {"ProgramIcon", "ProductName", "LabelVersion", "LabelVerNo"}) {
        parents.push_back(window.ParentOf(onPanel));
      }
      close(window);
    }});

    // Unlike the help window, Enter and Esc here both return mrOk.
    EXPECT_EQ(w.ShowModal(), ui::mrOk);

    EXPECT_EQ(client.width, 355);
    EXPECT_EQ(client.height, 220);
    EXPECT_FALSE(resizable);  // a dialog border
    EXPECT_TRUE(centred);
    EXPECT_EQ(productPixels, 16);
    // "Version" and its number on one line, the number to its right.
    EXPECT_EQ(version.top, number.top);
    // The number must start at or after the right edge of the "Version" label.
    EXPECT_GE(number.left, version.left + version.width);
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(parents, std::vector<std::string>(4, "Panel1"));
  }
}

}  // namespace
