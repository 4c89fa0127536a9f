// Controls and timers: texts in and out, leaving an edit, memo lines, progress steps, docking, timer defaults.
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"

namespace {

using testing_support::Rect;
using testing_support::WaitFor;
using testing_support::Window;

// A form with one control of each kind under test, each built with the form as its owner. The name
// parameter lets a second instance, "fOther", exist as a separate window.
class TfControls : public ui::Form {
 public:
  explicit TfControls(const std::string& name = "fControls")
      : ui::Form(name, "Controls"),
        Edit1(*this, "Edit1"),
        Edit2(*this, "Edit2"),
        Memo1(*this, "Memo1"),
        ProgressBar1(*this, "ProgressBar1"),
        Label1(*this, "Label1", "タイマー"_sj),
        Timer1(*this, "Timer1") {
    // Fixed sizes give the visibility and docking tests a known starting layout.
    SetClientSize(300, 200);
    Edit1.SetBounds(10, 10, 120, 21);
    Edit2.SetBounds(10, 40, 120, 21);
    Memo1.SetBounds(10, 70, 200, 60);
    ProgressBar1.SetBounds(10, 140, 200, 16);
    Label1.SetBounds(150, 10, 100, 16);
  }
  ui::Edit Edit1;
  ui::Edit Edit2;
  ui::Memo Memo1;
  ui::ProgressBar ProgressBar1;
  ui::Label Label1;
  ui::Timer Timer1;
};

// Shows a form modeless and waits until it is the active window.
Window ShowActive(ui::Form& form, const std::string& name) {
  // Show returns at once. Focus tests need the form to be the active window, so the active window
  // is polled for the expected name.
  form.Show();
  EXPECT_TRUE(WaitFor([&] { return Window::Active() && Window::Active()->Name() == name; })) << name;
  return Window::Shown(name);
}

TEST(Controls, CarryTheirComponentNames) {
  TfControls form;
  form.Show();
  Window window = Window::Shown("fControls");
  for (const char* name : {"Edit1", "Edit2", "Memo1", "ProgressBar1", "Label1"}) EXPECT_TRUE(window.Has(name)) << name;
  // The timer has a component name but creates no window, so the driver must not find it.
  EXPECT_FALSE(window.Has("Timer1"));  // a timer is no window
}

// Two buttons whose names differ only in case must each be found with their own text.
TEST(Controls, NamesThatDifferOnlyInCaseAreTwoNames) {
  ui::Form form("fCase", "Case");
  ui::Button lower(form, "ButtonOk", "1");
  ui::Button upper(form, "ButtonOK", "2");
  lower.SetBounds(10, 10, 80, 25);
  upper.SetBounds(10, 40, 80, 25);
  form.Show();
  Window window = Window::Shown("fCase");
  EXPECT_EQ(window.Text("ButtonOk"), "1");
  EXPECT_EQ(window.Text("ButtonOK"), "2");
}

// Texts pass as CP932 bytes in both directions, including half-width kana, the NEC ① and ～,
// whether set by code or typed through the window.
TEST(Controls, TextsAreCp932OnBothSidesOfThePlatformsControls) {
  TfControls form;
  form.Show();
  Window window = Window::Shown("fControls");
  form.Edit1.SetText("ｷｬﾝｾﾙ①"_sj);
  EXPECT_EQ(window.Text("Edit1"), "ｷｬﾝｾﾙ①"_sj);
  window.SetText("Edit2", "表示～"_sj);
  EXPECT_EQ(form.Edit2.Text(), "表示～"_sj);
  EXPECT_EQ(window.Text("Label1"), "タイマー"_sj);
  EXPECT_EQ(form.Label1.Caption(), "タイマー"_sj);
  form.SetCaption("確認！"_sj);
  EXPECT_EQ(window.Caption(), "確認！"_sj);
}

// Visible and Enabled are kept while the form is hidden and applied when it is shown. After that,
// hiding a control takes effect in the window.
TEST(Controls, VisibleAsSetWhileTheFormIsHidden) {
  TfControls form;
  EXPECT_TRUE(form.Edit1.Visible());
  form.Edit1.SetVisible(false);
  EXPECT_FALSE(form.Edit1.Visible());
  form.Edit1.SetVisible(true);
  EXPECT_TRUE(form.Edit1.Visible());
  form.Edit1.SetEnabled(false);
  EXPECT_FALSE(form.Edit1.Enabled());
  form.Show();
  Window window = Window::Shown("fControls");
  EXPECT_TRUE(window.ControlVisible("Edit1"));
  EXPECT_FALSE(window.ControlEnabled("Edit1"));
  form.Edit2.SetVisible(false);
  EXPECT_FALSE(window.ControlVisible("Edit2"));
}

// OnExit runs once when focus leaves Edit1 for Edit2. Focusing the already focused Edit2 again is
// no exit.
TEST(Edit, OnExitRunsWhenTheFocusMovesToAnotherControl) {
  TfControls form;
  int exits = 0;
  form.Edit1.OnExit = [&] { ++exits; };
  Window window = ShowActive(form, "fControls");
  form.Edit1.SetFocus();
  EXPECT_EQ(window.Focused(), "Edit1");
  form.Edit2.SetFocus();
  EXPECT_EQ(window.Focused(), "Edit2");
  EXPECT_EQ(exits, 1);
  form.Edit2.SetFocus();
  EXPECT_EQ(exits, 1);
}

// Focus moving to another form's window leaves Edit1 focused within its own form, so no exit is
// counted.
TEST(Edit, OnExitIsNotRunWhenAnotherWindowTakesTheFocus) {
  TfControls form;
  int exits = 0;
  form.Edit1.OnExit = [&] { ++exits; };
  ShowActive(form, "fControls");
  form.Edit1.SetFocus();
  TfControls other("fOther");
  ShowActive(other, "fOther");
  EXPECT_EQ(exits, 0);
}

// Text changed from outside through the window neither moves focus nor counts as an exit.
TEST(Edit, SettingTheTextIsNoExit) {
  TfControls form;
  int exits = 0;
  form.Edit1.OnExit = [&] { ++exits; };
  Window window = ShowActive(form, "fControls");
  form.Edit1.SetFocus();
  window.SetText("Edit1", "abc");
  EXPECT_EQ(form.Edit1.Text(), "abc");
  EXPECT_EQ(exits, 0);
}

// A password char of 0 removes the mask.
TEST(Edit, PasswordCharMasks) {
  TfControls form;
  form.Show();
  Window window = Window::Shown("fControls");
  form.Edit1.SetPasswordChar('*');
  EXPECT_TRUE(window.Masked("Edit1"));
  form.Edit1.SetPasswordChar(0);
  EXPECT_FALSE(window.Masked("Edit1"));
}

// CR alone, LF alone and CRLF each become a line break, and Text() returns them all as CRLF.
TEST(Memo, LinesJoinWithCrLfAndCrBreaksLines) {
  TfControls form;
  form.Show();
  Window window = Window::Shown("fControls");
  form.Memo1.SetLines({"一行目"_sj, "two"});
  EXPECT_EQ(form.Memo1.Text(), "一行目\r\ntwo"_sj);
  // Every break, CR alone included, is a line of the platform's control.
  form.Memo1.SetText("a\rb\r\nc\nd");
  EXPECT_EQ(window.Text("Memo1"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(form.Memo1.Text(), "a\r\nb\r\nc\r\nd");
}

// The form is never shown. With nothing selected after SetText, copying leaves the clipboard as it
// was, and only SelectAll makes the copy take the text.
TEST(Memo, CopiesTheSelectionOnly) {
  TfControls form;
  testing_support::SetClipboardText("before");
  form.Memo1.SetText("エラー"_sj);
  form.Memo1.CopyToClipboard();
  EXPECT_EQ(testing_support::ClipboardText(), "before");
  form.Memo1.SelectAll();
  form.Memo1.CopyToClipboard();
  EXPECT_EQ(testing_support::ClipboardText(), "エラー"_sj);
}

// The defaults are 0 to 100 with a step of 10. With the maximum set to 3 and a step of 1, the
// fourth step passes 3 and the position starts over at 1.
TEST(ProgressBar, StepsAndStartsOverPastTheMaximum) {
  TfControls form;
  form.Show();
  Window window = Window::Shown("fControls");
  EXPECT_EQ(form.ProgressBar1.Min(), 0);
  EXPECT_EQ(form.ProgressBar1.Max(), 100);
  EXPECT_EQ(window.Max("ProgressBar1"), 100);
  EXPECT_EQ(form.ProgressBar1.Step(), 10);
  form.ProgressBar1.SetMax(3);
  form.ProgressBar1.SetStep(1);
  std::vector<int> positions;
  for (int i = 0; i < 4; ++i) {
    form.ProgressBar1.StepIt();
    positions.push_back(window.Position("ProgressBar1"));
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(window.Min("ProgressBar1"), 0);
  EXPECT_EQ(window.Max("ProgressBar1"), 3);
}

// Top takes 50 from the top, and bottom takes 10 at y = 200 - 10 = 190. Client fills the rest: 200
// - 50 - 10 = 140. After a resize to 400x300 the client height is 300 - 60 = 240.
TEST(Docking, TopBottomAndClientShareTheForm) {
  TfControls form;
  form.SetClientSize(300, 200);
  form.Edit1.AlignTop(50);
  form.ProgressBar1.AlignBottom(10);
  form.Memo1.AlignClient();
  form.Show();
  Window window = Window::Shown("fControls");
  EXPECT_EQ(window.Bounds("Edit1"), (Rect{0, 0, 300, 50}));
  EXPECT_EQ(window.Bounds("ProgressBar1"), (Rect{0, 190, 300, 10}));
  EXPECT_EQ(window.Bounds("Memo1"), (Rect{0, 50, 300, 140}));
  form.SetClientSize(400, 300);
  // The new layout is polled for because it may not be in place at once after the resize.
  EXPECT_TRUE(WaitFor([&] { return window.Bounds("Memo1") == Rect{0, 50, 400, 240}; })) << "the memo follows the form";
}

TEST(Timer, DefaultsToDisabledAndOneSecond) {
  TfControls form;
  EXPECT_FALSE(form.Timer1.Enabled());
  EXPECT_EQ(form.Timer1.Interval(), 1000);
}

// The handler disables the timer on its third tick. The later wait, with a predicate that is never
// true, leaves room for any stray tick, and the count must still be 3.
TEST(Timer, FiresWhileEnabledOnly) {
  TfControls form;
  int ticks = 0;
  form.Timer1.OnTimer = [&] {
    if (++ticks == 3) form.Timer1.SetEnabled(false);
  };
  form.Timer1.SetInterval(1);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(WaitFor([&] { return !form.Timer1.Enabled(); }));
  WaitFor([] { return false; }, 20);
  EXPECT_EQ(ticks, 3);
}

// An exception from OnTimer is shown in a modal box captioned "ZelStart" that carries the
// exception's text. The timer keeps running, and the second tick disables it.
TEST(Timer, HandlerExceptionIsShownAndTheTimerGoesOn) {
  TfControls form;
  int ticks = 0;
  form.Timer1.OnTimer = [&] {
    if (++ticks == 1) throw text::Exception("tick"_sj);
    form.Timer1.SetEnabled(false);
  };
  // The answerer exists before the timer is enabled, so the box is answered with OK when it
  // appears and the test is not blocked.
  testing_support::ModalAnswerer answers({testing_support::ClickButton("OK")});
  form.Timer1.SetInterval(1);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(WaitFor([&] { return ticks == 2; }));
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "ZelStart");
  EXPECT_EQ(answers.Seen()[0].text, "tick");
}

}  // namespace
