// The error window (the caught exception's message, the copy, closing), the help window and the version
// window.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "tests/support/modal.h"
#include "zelstart/aboutbox.h"
#include "zelstart/errdisp.h"
#include "zelstart/help.h"

using testing_support::Answer;
using testing_support::ClickButton;
using testing_support::ModalAnswerer;

namespace {

template <class T>
T& Child(QWidget& window, const char* name) {
  auto* child = window.findChild<T*>(name);
  if (!child) throw std::runtime_error(std::string("no ") + name);
  return *child;
}

std::string Utf8(const std::string& cp932) { return text::ToUtf8(cp932); }
QString Qt(const std::string& cp932) { return QString::fromStdString(text::ToUtf8(cp932)); }

bool CentredOnTheScreen(const QWidget& window) {
  return (window.frameGeometry().center() - window.screen()->availableGeometry().center()).manhattanLength() <= 1;
}

// The message of a failed connection as the database layer words it, over several lines.
const std::string kMessage = "接続できません\rI/O error during \"open\" operation for file \"C:\\データ\\本社.FDB\""_sj;
const QString kShown = Qt(kMessage).replace('\r', '\n');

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
    ModalAnswerer answerer(std::move(answers));
    try {
      throw text::Exception(kMessage);
    } catch (const text::Exception& error) {
      fErrDisp->ErrorException = &error;
      const int result = fErrDisp->ShowModal();
      return {result, answerer.Seen()};
    }
  }
  static QPlainTextEdit& Memo(QWidget& window) { return Child<QPlainTextEdit>(window, "Memo1"); }
};

TEST_F(ErrorWindow, IsLaidOutAsDesigned) {
  TfErrDisp& w = *fErrDisp;
  EXPECT_EQ(w.Caption(), "fErrDisp");
  EXPECT_EQ(w.size(), QSize(470, 311));
  EXPECT_EQ(w.pos(), QPoint(192, 114));
  EXPECT_EQ(w.Label1.Caption(), "エラー発生確認してください。"_sj);
  EXPECT_EQ(w.Button2.Caption(), "コピー"_sj);
  EXPECT_EQ(w.Button1.Caption(), "閉じる"_sj);
  for (const ui::Control* onPanel : std::initializer_list<const ui::Control*>{&w.Label1, &w.Button2, &w.Button1}) {
    EXPECT_EQ(onPanel->Widget()->parentWidget(), w.Panel1.Widget()) << onPanel->Widget()->objectName().toStdString();
  }
  EXPECT_FALSE(Memo(w).isReadOnly());
  EXPECT_EQ(Memo(w).font().families().value(0), Qt("ＭＳ ゴシック"_sj));
  EXPECT_EQ(Memo(w).font().pixelSize(), 16);

  // Sizeable: the panel keeps the top 57 pixels, the close button the top right corner, the memo the rest.
  const int rightGap = w.width() - w.Button1.Widget()->geometry().right();
  w.resize(600, 400);
  w.show();
  EXPECT_EQ(w.Panel1.Widget()->geometry(), QRect(0, 0, 600, 57));
  EXPECT_EQ(w.width() - w.Button1.Widget()->geometry().right(), rightGap);
  EXPECT_EQ(w.Button1.Widget()->y(), 16);
  EXPECT_EQ(Memo(w).geometry(), QRect(0, 57, 600, 400 - 57));
  w.hide();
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
    QString shown;
    const int result = ShowCaught({[&](QWidget& window) {
                         shown = Memo(window).toPlainText();
                         c.close(window);
                       }}).result;
    EXPECT_EQ(shown.toStdString(), kShown.toStdString());
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(fErrDisp->Visible());
  }
}

TEST_F(ErrorWindow, CopiesTheSelectedTextAndSaysSo) {
  QApplication::clipboard()->setText("before");
  QString afterTheBox;
  ShowCaught({
      [](QWidget& window) {
        Memo(window).selectAll();
        Child<QPushButton>(window, "Button2").click();
      },
      ClickButton("OK"),
      [&](QWidget& window) {
        afterTheBox = Memo(window).toPlainText();
        window.close();
      },
  });

  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kShown.toStdString());
  EXPECT_EQ(afterTheBox.toStdString(), kShown.toStdString());
}

TEST_F(ErrorWindow, CopyWithNothingSelectedLeavesTheClipboardAndTheMemoIsFilledAgainAfterTheBox) {
  QApplication::clipboard()->setText("before");
  QString afterTheBox;
  const auto seen = ShowCaught({
                                   [](QWidget& window) {
                                     Memo(window).setPlainText("typed over");
                                     Child<QPushButton>(window, "Button2").click();
                                   },
                                   ClickButton("OK"),
                                   [&](QWidget& window) {
                                     afterTheBox = Memo(window).toPlainText();
                                     window.close();
                                   },
                               }).seen;

  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].text, "クリップボードへコピーしました。"_sj);
  EXPECT_EQ(seen[1].caption, "");
  EXPECT_EQ(afterTheBox.toStdString(), kShown.toStdString());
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
  for (Answer close : {testing_support::PressEnter(), testing_support::PressEscape()}) {
    std::string text;
    bool readOnly = false, focusOnOk = false, centred = false;
    ModalAnswerer answers({[&](QWidget& window) {
      text = Utf8(fHelp->Memo1.Text());
      readOnly = Child<QPlainTextEdit>(window, "Memo1").isReadOnly();
      focusOnOk = window.focusWidget() == fHelp->ButtonOK.Widget();
      centred = CentredOnTheScreen(window);
      close(window);
    }});

    EXPECT_EQ(fHelp->ShowModal(), ui::mrCancel);

    EXPECT_EQ(text, Utf8("本ソフト(ZelStart)は指定のデータベースより最新\r\n"
                         "のソフトをダウンロードし自動起動します。\r\n"
                         "ダウンロード先のデータベースを指定して下さい。\r\n"
                         "設定が終わりダウンロードが出来るようになったら\r\n"
                         "本ソフトを直接起動してください。"_sj));
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(focusOnOk);
    EXPECT_TRUE(centred);
    EXPECT_EQ(fHelp->Caption(), "ヘルプ"_sj);
    EXPECT_EQ(fHelp->size(), QSize(328, 250));
  }
}

TEST_F(SmallWindows, VersionWindowShowsVersion007AndEnterOrEscClosesIt) {
  TfAboutBox& w = *fAboutBox;
  EXPECT_EQ(w.Caption(), "バージョン情報"_sj);
  EXPECT_EQ(w.ProductName.Caption(), "ridorevuv");
  EXPECT_EQ(w.ProductName.Widget()->font().pixelSize(), 16);
  EXPECT_EQ(w.LabelVersion.Caption(), "Version");
  EXPECT_EQ(w.LabelVerNo.Caption(), "0.07");
  EXPECT_EQ(w.ButtonOK.Caption(), "OK");
  // "Version" and its number on one line, the number to its right.
  EXPECT_EQ(w.LabelVersion.Widget()->y(), w.LabelVerNo.Widget()->y());
  EXPECT_GT(w.LabelVerNo.Widget()->x(), w.LabelVersion.Widget()->geometry().right());
  for (const ui::Control* onPanel :
       std::initializer_list<const ui::Control*>{&w.ProgramIcon, &w.ProductName, &w.LabelVersion, &w.LabelVerNo}) {
    EXPECT_EQ(onPanel->Widget()->parentWidget(), w.Panel1.Widget()) << onPanel->Widget()->objectName().toStdString();
  }
  EXPECT_EQ(w.ProgramIcon.Widget()->size(), QSize(32, 32));

  for (Answer close : {testing_support::PressEnter(), testing_support::PressEscape()}) {
    QSize client, minimum, maximum;
    bool centred = false;
    ModalAnswerer answers({[&](QWidget& window) {
      client = window.size();
      minimum = window.minimumSize();
      maximum = window.maximumSize();
      centred = CentredOnTheScreen(window);
      close(window);
    }});

    EXPECT_EQ(w.ShowModal(), ui::mrOk);

    EXPECT_EQ(client, QSize(355, 220));
    EXPECT_EQ(minimum, client);  // a dialog border: not sizeable
    EXPECT_EQ(maximum, client);
    EXPECT_TRUE(centred);
  }
}

}  // namespace
