// Controls and timers: texts in and out, leaving an edit, memo lines, progress steps, docking, timer defaults.
#include "platform/ui/controls.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "tests/support/modal.h"

namespace {

class TfControls : public ui::Form {
 public:
  TfControls()
      : ui::Form("fControls", "Controls"),
        Edit1(*this, "Edit1"),
        Edit2(*this, "Edit2"),
        Memo1(*this, "Memo1"),
        ProgressBar1(*this, "ProgressBar1"),
        Label1(*this, "Label1", "タイマー"_sj),
        Timer1(*this, "Timer1") {}
  ui::Edit Edit1;
  ui::Edit Edit2;
  ui::Memo Memo1;
  ui::ProgressBar ProgressBar1;
  ui::Label Label1;
  ui::Timer Timer1;
};

TEST(Controls, CarryTheirComponentNames) {
  TfControls form;
  EXPECT_EQ(form.findChild<QLineEdit*>("Edit1"), form.Edit1.Widget());
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo1"), form.Memo1.Widget());
  EXPECT_EQ(form.findChild<QLabel*>("Label1"), form.Label1.Widget());
}

TEST(Controls, TextsAreCp932AndShownAsUnicode) {
  TfControls form;
  form.Edit1.SetText("ｷｬﾝｾﾙ①"_sj);
  EXPECT_EQ(static_cast<QLineEdit*>(form.Edit1.Widget())->text(), QString::fromUtf8("ｷｬﾝｾﾙ①"));
  EXPECT_EQ(form.Edit1.Text(), "ｷｬﾝｾﾙ①"_sj);
  EXPECT_EQ(form.Label1.Caption(), "タイマー"_sj);
  form.SetCaption("確認！"_sj);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("確認！"));
}

TEST(Controls, VisibleAsSetWhileTheFormIsHidden) {
  TfControls form;
  EXPECT_TRUE(form.Edit1.Visible());
  form.Edit1.SetVisible(false);
  EXPECT_FALSE(form.Edit1.Visible());
  form.Edit1.SetVisible(true);
  EXPECT_TRUE(form.Edit1.Visible());
  form.Edit1.SetEnabled(false);
  EXPECT_FALSE(form.Edit1.Enabled());
}

TEST(Edit, OnExitRunsWhenTheFocusMovesToAnotherControl) {
  TfControls form;
  int exits = 0;
  form.Edit1.OnExit = [&] { ++exits; };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Edit1.SetFocus();
  form.Edit2.SetFocus();
  EXPECT_EQ(exits, 1);
  form.Edit2.SetFocus();
  EXPECT_EQ(exits, 1);
}

TEST(Edit, OnExitIsNotRunWhenAnotherWindowTakesTheFocus) {
  TfControls form;
  int exits = 0;
  form.Edit1.OnExit = [&] { ++exits; };
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Edit1.SetFocus();
  TfControls other;
  other.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(exits, 0);
}

TEST(Edit, PasswordCharMasks) {
  TfControls form;
  form.Edit1.SetPasswordChar('*');
  EXPECT_EQ(static_cast<QLineEdit*>(form.Edit1.Widget())->echoMode(), QLineEdit::Password);
  form.Edit1.SetPasswordChar(0);
  EXPECT_EQ(static_cast<QLineEdit*>(form.Edit1.Widget())->echoMode(), QLineEdit::Normal);
}

TEST(Memo, LinesJoinWithCrLfAndCrBreaksLines) {
  TfControls form;
  form.Memo1.SetLines({"一行目"_sj, "two"});
  EXPECT_EQ(form.Memo1.Text(), "一行目\r\ntwo"_sj);
  form.Memo1.SetText("a\rb\r\nc\nd");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(form.Memo1.Widget())->blockCount(), 4);
  EXPECT_EQ(form.Memo1.Text(), "a\r\nb\r\nc\r\nd");
}

TEST(Memo, CopiesTheSelectionOnly) {
  TfControls form;
  QApplication::clipboard()->setText(QStringLiteral("before"));
  form.Memo1.SetText("エラー"_sj);
  form.Memo1.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  form.Memo1.SelectAll();
  form.Memo1.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("エラー"));
}

TEST(ProgressBar, StepsAndStartsOverPastTheMaximum) {
  TfControls form;
  EXPECT_EQ(form.ProgressBar1.Min(), 0);
  EXPECT_EQ(form.ProgressBar1.Max(), 100);
  EXPECT_EQ(form.ProgressBar1.Step(), 10);
  form.ProgressBar1.SetMax(3);
  form.ProgressBar1.SetStep(1);
  std::vector<int> positions;
  for (int i = 0; i < 4; ++i) {
    form.ProgressBar1.StepIt();
    positions.push_back(form.ProgressBar1.Position());
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 1}));
}

TEST(Docking, TopBottomAndClientShareTheForm) {
  TfControls form;
  form.SetClientSize(300, 200);
  form.Edit1.AlignTop(50);
  form.ProgressBar1.AlignBottom(10);
  form.Memo1.AlignClient();
  EXPECT_EQ(form.Edit1.Widget()->geometry(), QRect(0, 0, 300, 50));
  EXPECT_EQ(form.ProgressBar1.Widget()->geometry(), QRect(0, 190, 300, 10));
  EXPECT_EQ(form.Memo1.Widget()->geometry(), QRect(0, 50, 300, 140));
  form.Show();  // a hidden window gets its resize events when it is shown
  form.SetClientSize(400, 300);
  EXPECT_EQ(form.Memo1.Widget()->geometry(), QRect(0, 50, 400, 240));
}

TEST(Timer, DefaultsToDisabledAndOneSecond) {
  TfControls form;
  EXPECT_FALSE(form.Timer1.Enabled());
  EXPECT_EQ(form.Timer1.Interval(), 1000);
}

TEST(Timer, FiresWhileEnabledOnly) {
  TfControls form;
  int ticks = 0;
  form.Timer1.OnTimer = [&] {
    if (++ticks == 3) form.Timer1.SetEnabled(false);
  };
  form.Timer1.SetInterval(1);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Timer1.Enabled(); }));
  QTest::qWait(20);
  EXPECT_EQ(ticks, 3);
}

TEST(Timer, HandlerExceptionIsShownAndTheTimerGoesOn) {
  TfControls form;
  int ticks = 0;
  form.Timer1.OnTimer = [&] {
    if (++ticks == 1) throw text::Exception("tick"_sj);
    form.Timer1.SetEnabled(false);
  };
  testing_support::ModalAnswerer answers({testing_support::ClickButton("OK")});
  form.Timer1.SetInterval(1);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 2; }));
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "ZelStart");
  EXPECT_EQ(answers.Seen()[0].text, "tick");
}

}  // namespace
