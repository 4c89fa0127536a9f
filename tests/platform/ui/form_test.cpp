// Forms: the close protocol, modal results, activation, key preview, the Esc and Enter buttons, handlers'
// exceptions, and the main form ending the message loop.
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/timer.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"

namespace {

using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::PressCloseBox;
using testing_support::PressEnter;
using testing_support::PressEscape;
using testing_support::WaitFor;
using testing_support::Window;

// A form whose overridden handlers count each activation, close query, close and preview key they
// receive, while its public flags decide how those handlers answer; each test sets the flags
// before acting and reads the counters afterwards.
class TfProbe : public ui::Form {
 public:
  // The name lets two probes live side by side with distinct window names, as the activation test
  // with "fOther" needs; Window::Shown and IsActive find the window by this name.
  explicit TfProbe(const std::string& name = "fProbe")
      : ui::Form(name, "Probe"),
        ButtonOk(*this, "ButtonOk", "OK"),
        ButtonCancel(*this, "ButtonCancel", "ｷｬﾝｾﾙ"_sj),
        Edit1(*this, "Edit1"),
        TimerLater(*this, "TimerLater") {
    ButtonOk.SetBounds(10, 40, 75, 25);
    ButtonCancel.SetBounds(100, 40, 75, 25);
    Edit1.SetBounds(10, 10, 120, 21);
    ButtonOk.OnClick = [this] { ++okClicks; };
    ButtonCancel.OnClick = [this] { ++cancelClicks; };
    // The shortest interval makes the timer fire on an early pass of the message loop once Later
    // enables it.
    TimerLater.SetInterval(1);
    TimerLater.OnTimer = [this] {
      // Disabling first makes the timer fire once per Later; moving later_ into a local before
      // calling it lets the step call Later again, as RefusingToCloseKeepsRunGoing does, without
      // overwriting the function that is running.
      TimerLater.SetEnabled(false);
      std::function<void()> step = std::move(later_);
      step();
    };
  }

  // Runs `step` from the message loop once the present event is done: after a modal loop has reacted to an
  // answer.
  void Later(std::function<void()> step) {
    // One step is pending at a time: a second Later before the timer fires replaces the first.
    later_ = std::move(step);
    TimerLater.SetEnabled(true);
  }

  ui::Button ButtonOk;
  ui::Button ButtonCancel;
  ui::Edit Edit1;
  ui::Timer TimerLater;

  // allowClose is what FormCloseQuery answers, action what FormClose writes into the close action,
  // failClose makes FormClose throw before writing it, and swallowKeys makes FormKeyDown clear the
  // key.
  bool allowClose = true;
  ui::CloseAction action = ui::CloseAction::Hide;
  bool failClose = false;
  bool swallowKeys = false;
  int okClicks = 0, cancelClicks = 0, queries = 0, closes = 0, activations = 0;
  // Every (key, shift) pair FormKeyDown saw, in order, including the modifier keys pressed on the
  // way to a shifted key.
  std::vector<std::pair<std::uint16_t, ui::ShiftState>> keys;

 protected:
  void FormActivate() override { ++activations; }
  // Counts refused queries too, so a refused close (queries up, closes unchanged) can be told from
  // an allowed one.
  void FormCloseQuery(bool& canClose) override {
    ++queries;
    canClose = allowClose;
  }
  void FormClose(ui::CloseAction& closeAction) override {
    ++closes;
    // Throwing before the assignment leaves closeAction as the form passed it in.
    if (failClose) throw text::Exception("書き込めません"_sj);
    closeAction = action;
  }
  void FormKeyDown(std::uint16_t& key, ui::ShiftState shift) override {
    keys.emplace_back(key, shift);
    // Clearing the key to 0 is how the form keeps it from the focused control, as
    // ClearedKeyDoesNotReachTheControl checks.
    if (swallowKeys) key = 0;
  }

 private:
  std::function<void()> later_;
};

// Active() is checked first so that no window being active gives false instead of a null
// dereference.
bool IsActive(const std::string& name) { return Window::Active() && Window::Active()->Name() == name; }

// Shows a form modeless and waits until it is the active window.
Window ShowActive(ui::Form& form, const std::string& name = "fProbe") {
  form.Show();
  // The wait polls until the window is active; a timeout is only recorded as a failure, and the
  // window is still looked up and returned.
  EXPECT_TRUE(WaitFor([&] { return IsActive(name); })) << name << " is not active";
  return Window::Shown(name);
}

// --- Modal close protocol ---------------------------------------------------------------------------

TEST(ModalForm, CloseFromAHandlerEndsWithCancel) {
  // Close from a click handler, with no modal result set anywhere, ends ShowModal with mrCancel
  // after one query and one close, leaving the form hidden and no longer modal.
  TfProbe form;
  form.ButtonOk.OnClick = [&] { form.Close(); };
  // The answerer handles each modal window as it appears, one answer per window in order; here the
  // single answer clicks ButtonOk inside the form's own loop.
  ModalAnswerer answers({ClickButton("ButtonOk")});
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  EXPECT_EQ(form.queries, 1);
  EXPECT_EQ(form.closes, 1);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.Modal());
}

struct ModalCase {
  const char* name;
  testing_support::Answer answer;
  int buttonResult;  // the modal result of ButtonOk
  int result;
};

class ModalResults : public testing::TestWithParam<ModalCase> {};

TEST_P(ModalResults, EndTheModalLoop) {
  TfProbe form;
  // The button's modal result passes through unchanged: in ButtonWithResultAbort, 3 on ButtonOk
  // makes ShowModal return 3.
  form.ButtonOk.SetModalResult(GetParam().buttonResult);
  // ButtonCancel is both the cancel button and mrCancel, so Esc reaches it; in CancelButton
  // ButtonOk holds mrOk, yet the result is mrCancel.
  form.ButtonCancel.SetCancel(true);
  form.ButtonCancel.SetModalResult(ui::mrCancel);
  ModalAnswerer answers({GetParam().answer});
  EXPECT_EQ(form.ShowModal(), GetParam().result);
  // However the loop ends, FormClose runs exactly once.
  EXPECT_EQ(form.closes, 1);
  EXPECT_FALSE(form.Visible());
}

// The last lambda names each instance after its case, e.g. EndTheModalLoop/EscapePressesCancel.
INSTANTIATE_TEST_SUITE_P(
    Answers, ModalResults,
    testing::Values(ModalCase{"ButtonWithResultOk", ClickButton("ButtonOk"), ui::mrOk, ui::mrOk},
                    ModalCase{"ButtonWithResultAbort", ClickButton("ButtonOk"), 3, 3},
                    ModalCase{"CancelButton", ClickButton("ButtonCancel"), ui::mrOk, ui::mrCancel},
                    ModalCase{"EscapePressesCancel", PressEscape(), ui::mrOk, ui::mrCancel},
                    ModalCase{"CloseBoxGivesCancel", PressCloseBox(), ui::mrOk, ui::mrCancel}),
    [](const testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.name); });

TEST(ModalForm, ButtonWithoutModalResultKeepsItOpen) {
  TfProbe form;
  ModalAnswerer answers({[&](Window& window) {
    window.Click("ButtonOk");
    // Later defers the check until the modal loop has handled the click; checked inside the
    // answer, it would run before the loop reacted.
    form.Later([&] {
      EXPECT_TRUE(form.Visible());
      EXPECT_EQ(form.okClicks, 1);
      form.Close();
    });
  }});
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
}

TEST(ModalForm, RefusedCloseKeepsItOpenUntilAllowed) {
  TfProbe form;
  form.allowClose = false;
  // The first press of the close box is refused (queries 1, closes 0); the deferred Close after
  // allowing gives queries 2 and closes 1.
  ModalAnswerer answers({[&](Window& window) {
    window.PressCloseBox();
    form.Later([&] {
      EXPECT_TRUE(form.Visible());
      EXPECT_EQ(form.queries, 1);
      EXPECT_EQ(form.closes, 0);
      form.allowClose = true;
      form.Close();
    });
  }});
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  EXPECT_EQ(form.queries, 2);
  EXPECT_EQ(form.closes, 1);
}

TEST(ModalForm, CloseActionNoneKeepsItOpen) {
  TfProbe form;
  form.action = ui::CloseAction::None;
  // With CloseAction::None FormClose runs yet the form stays; setting a modal result later goes
  // through the close protocol again, so FormClose counts 2 and ShowModal returns mrOk.
  ModalAnswerer answers({[&](Window&) {
    form.Close();
    form.Later([&] {
      EXPECT_TRUE(form.Visible());
      form.action = ui::CloseAction::Hide;
      form.SetModalResult(ui::mrOk);
    });
  }});
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.closes, 2);
}

TEST(ModalForm, FailingCloseShowsTheExceptionAndStaysOpen) {
  TfProbe form;
  form.failClose = true;
  // Three windows are answered in turn: the form, whose close box makes FormClose throw, then the
  // box showing the exception, then the form again, where the close now succeeds.
  ModalAnswerer answers({PressCloseBox(), ClickButton("OK"), [&](Window& window) {
                           EXPECT_EQ(window.Name(), "fProbe");
                           form.failClose = false;
                           form.Close();
                         }});
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  ASSERT_EQ(answers.Seen().size(), 3u);
  // Seen records each answered window in order: entry 1 is the exception's box, entry 2 the form
  // coming back after it.
  EXPECT_EQ(answers.Seen()[1].objectName, "MessageBox");
  EXPECT_EQ(answers.Seen()[1].caption, "ZelStart");
  EXPECT_EQ(answers.Seen()[1].text, "書き込めません"_sj);
  EXPECT_EQ(answers.Seen()[1].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(answers.Seen()[2].objectName, "fProbe");
}

TEST(ModalForm, ActivatesOnShowAndAgainAfterANestedBox) {
  TfProbe form;
  int beforeBox = 0;
  // The first answer sees one activation from the show, then opens a nested box from inside the
  // answer; the second answer dismisses it, and when the form is answered again its count has
  // risen by one.
  ModalAnswerer answers({[&](Window&) {
                           beforeBox = form.activations;
                           ui::MessageBox("nested", "", ui::Buttons::Ok);
                         },
                         ClickButton("OK"), [&](Window&) {
                           EXPECT_EQ(form.activations, beforeBox + 1);
                           form.Close();
                         }});
  form.ShowModal();
  EXPECT_EQ(beforeBox, 1);
}

TEST(ModalForm, ShowsAgainAfterClosingAndIsActivatedAtEveryShowing) {
  TfProbe form;
  form.ButtonOk.SetModalResult(ui::mrOk);
  std::vector<int> activations;
  auto noteThen = [&](testing_support::Answer answer) {
    // answer is captured by value because it is noteThen's parameter, gone once noteThen returns;
    // the count is noted at the moment the form is answered.
    return [&, answer](Window& window) {
      activations.push_back(form.activations);
      answer(window);
    };
  };
  ModalAnswerer answers({noteThen(ClickButton("ButtonOk")), noteThen(PressCloseBox())});
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  EXPECT_EQ(form.closes, 2);
  // One activation per showing: the count is 1 at the first ShowModal and 2 at the second.
  EXPECT_EQ(activations, (std::vector<int>{1, 2}));
}

// --- Modeless close protocol ------------------------------------------------------------------------

struct ModelessCase {
  const char* name;
  bool allowClose;
  ui::CloseAction action;
  bool visibleAfter;
  int closes;
};

class ModelessClose : public testing::TestWithParam<ModelessCase> {};

TEST_P(ModelessClose, FollowsQueryAndAction) {
  TfProbe form;
  form.allowClose = GetParam().allowClose;
  form.action = GetParam().action;
  // Close is checked right after Show, with no wait: the modeless protocol is expected to have run
  // by the time Close returns.
  form.Show();
  form.Close();
  EXPECT_EQ(form.Visible(), GetParam().visibleAfter);
  EXPECT_EQ(form.closes, GetParam().closes);
}

// QueryRefuses shows that FormClose is not reached when the query refuses (closes 0); with Free
// the object is still there for the test to read, and its window is hidden.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ModelessClose,
    testing::Values(ModelessCase{"Hide", true, ui::CloseAction::Hide, false, 1},
                    ModelessCase{"QueryRefuses", false, ui::CloseAction::Hide, true, 0},
                    ModelessCase{"ActionNone", true, ui::CloseAction::None, true, 1},
                    ModelessCase{"ActionFreeHides", true, ui::CloseAction::Free, false, 1}),
    [](const testing::TestParamInfo<ModelessCase>& info) { return std::string(info.param.name); });

TEST(ModelessForm, CloseActionMinimize) {
  TfProbe form;
  form.action = ui::CloseAction::Minimize;
  form.Show();
  form.Close();
  // The minimize action shows both in the form's own State and in the real window.
  EXPECT_EQ(form.State(), ui::WindowState::Minimized);
  EXPECT_TRUE(Window::Shown("fProbe").Minimized());
}

TEST(ModelessForm, KeepsItsWidthWhileMinimized) {
  TfProbe form;
  form.SetWidth(217);
  form.Show();
  form.SetState(ui::WindowState::Minimized);
  ASSERT_TRUE(Window::Shown("fProbe").Minimized());
  // Windows measures a minimized window as its icon: the width is the restored window's all the same.
  EXPECT_EQ(form.Width(), 217);
  form.SetState(ui::WindowState::Normal);
  EXPECT_EQ(form.Width(), 217);
}

TEST(ModelessForm, IsActivatedInPlaceOfAnotherWindowOfTheProgram) {
  TfProbe form("fProbe"), other("fOther");
  ShowActive(form);
  ASSERT_EQ(form.activations, 1);
  ShowActive(other, "fOther");
  // Taking activation back from fOther counts as a second activation of fProbe, while fOther stays
  // at the one from its own showing.
  Window::Shown("fProbe").Activate();
  EXPECT_TRUE(WaitFor([] { return IsActive("fProbe"); }));
  EXPECT_EQ(form.activations, 2);
  EXPECT_EQ(other.activations, 1);
}

TEST(ModelessForm, CloseBoxRunsTheProtocol) {
  TfProbe form;
  form.allowClose = false;
  Window window = ShowActive(form);
  // The close box goes through the same query: refused, the form stays; allowed, it hides, with
  // FormClose counted once.
  window.PressCloseBox();
  EXPECT_TRUE(form.Visible());
  form.allowClose = true;
  window.PressCloseBox();
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.closes, 1);
}

// --- Keys -----------------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::uint16_t vk;
  ui::ShiftState shift;
};

class KeyPreview : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPreview, SeesTheKeyBeforeTheFocusedControl) {
  TfProbe form;
  form.SetKeyPreview(true);
  Window window = ShowActive(form);
  window.Focus("Edit1");
  // In CtrlShiftF1 two shift flags are set, so three entries arrive and the last is 0x70 with
  // ssCtrl | ssShift.
  window.PressKey(GetParam().vk, GetParam().shift);
  // The modifier keys come first, each as a key of its own, as on Windows.
  ASSERT_EQ(form.keys.size(), 1u + std::popcount(GetParam().shift));
  EXPECT_EQ(form.keys.back().first, GetParam().vk);
  EXPECT_EQ(form.keys.back().second, GetParam().shift);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPreview,
    testing::Values(KeyCase{"F1", ui::VK_F1, 0}, KeyCase{"CtrlShiftF1", 0x70, ui::ssCtrl | ui::ssShift},
                    KeyCase{"CtrlAltShiftF1", 0x70, ui::ssCtrl | ui::ssAlt | ui::ssShift}, KeyCase{"F12", 0x7B, 0},
                    KeyCase{"Letter", 'A', 0}, KeyCase{"AltDigit", '5', ui::ssAlt},
                    KeyCase{"Escape", ui::VK_ESCAPE, 0}, KeyCase{"Enter", ui::VK_RETURN, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyPreviewOff, FormSeesNoKeys) {
  TfProbe form;
  Window window = ShowActive(form);
  // Without SetKeyPreview, FormKeyDown sees no key at all.
  window.PressKey(ui::VK_F1);
  EXPECT_TRUE(form.keys.empty());
}

// A key the focused control does not use must not reach the form a second time on its way up.
TEST(KeyPreviewOn, SeesAKeyOnceWhateverControlHasTheFocus) {
  TfProbe form;
  form.SetKeyPreview(true);
  Window window = ShowActive(form);
  window.Focus("Edit1");
  // One key is pressed with the edit focused and one with a button focused; each must be recorded
  // exactly once.
  window.PressKey(0x71);
  window.Focus("ButtonOk");
  window.PressKey(0x72);
  ASSERT_EQ(form.keys.size(), 2u);
  EXPECT_EQ(form.keys[0].first, 0x71);
  EXPECT_EQ(form.keys[1].first, 0x72);
}

TEST(KeyPreviewOn, ClearedKeyDoesNotReachTheControl) {
  TfProbe form;
  form.SetKeyPreview(true);
  form.swallowKeys = true;
  Window window = ShowActive(form);
  window.Focus("Edit1");
  // The cleared 'A' never reaches Edit1; 'B' does and shows as "b", since no shift is pressed.
  window.PressKey('A');
  EXPECT_EQ(form.Edit1.Text(), "");
  form.swallowKeys = false;
  window.PressKey('B');
  EXPECT_EQ(form.Edit1.Text(), "b");
}

TEST(Keys, TabMovesTheFocusInCreationOrder) {
  TfProbe form;
  Window window = ShowActive(form);
  window.Focus("ButtonOk");
  // The order follows construction in TfProbe (ButtonOk, ButtonCancel, Edit1), not the bounds,
  // which put Edit1 above the buttons.
  window.PressKey(0x09);
  EXPECT_EQ(window.Focused(), "ButtonCancel");
  window.PressKey(0x09);
  EXPECT_EQ(window.Focused(), "Edit1");
}

struct DialogKeyCase {
  const char* name;
  std::uint16_t vk;
  ui::ShiftState shift;
  const char* focus;  // component name of the focused control
  // The click counts each button's OnClick is expected to reach.
  int okClicks, cancelClicks;
};

class DialogKeys : public testing::TestWithParam<DialogKeyCase> {};

TEST_P(DialogKeys, PressTheFormsButtons) {
  TfProbe form;
  form.ButtonOk.SetDefault(true);
  form.ButtonCancel.SetCancel(true);
  Window window = ShowActive(form);
  window.Focus(GetParam().focus);
  window.PressKey(GetParam().vk, GetParam().shift);
  EXPECT_EQ(form.okClicks, GetParam().okClicks);
  EXPECT_EQ(form.cancelClicks, GetParam().cancelClicks);
  EXPECT_TRUE(form.Visible());  // neither button closes a modeless form
}

// Esc presses the cancel button whatever has the focus, Shift+Esc presses nothing, and Enter
// presses the default button unless a button has the focus, in which case that button is pressed.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    testing::Values(DialogKeyCase{"EscapeInEdit", ui::VK_ESCAPE, 0, "Edit1", 0, 1},
                    DialogKeyCase{"EscapeOnOk", ui::VK_ESCAPE, 0, "ButtonOk", 0, 1},
                    DialogKeyCase{"ShiftEscapeDoesNothing", ui::VK_ESCAPE, ui::ssShift, "Edit1", 0, 0},
                    DialogKeyCase{"EnterInEditPressesDefault", ui::VK_RETURN, 0, "Edit1", 1, 0},
                    DialogKeyCase{"EnterOnAButtonPressesThatButton", ui::VK_RETURN, 0, "ButtonCancel", 0, 1}),
    [](const testing::TestParamInfo<DialogKeyCase>& info) { return std::string(info.param.name); });

// With no default or cancel button set, both keys leave the form as it is.
TEST(DialogKeysWithoutButtons, EscapeAndEnterDoNothing) {
  TfProbe form;
  Window window = ShowActive(form);
  window.Focus("Edit1");
  window.PressEscape();
  window.PressEnter();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.okClicks + form.cancelClicks, 0);
}

TEST(DialogKeysWithoutButtons, EscapeDoesNotEndAModalForm) {
  TfProbe form;
  ModalAnswerer answers({[&](Window& window) {
    window.PressEscape();
    // Without a cancel button Esc does not end the modal loop; only the deferred Close ends it,
    // with mrCancel.
    form.Later([&] {
      EXPECT_TRUE(form.Visible());
      form.Close();
    });
  }});
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  EXPECT_EQ(form.closes, 1);
}

TEST(DialogKeys, HiddenOrDisabledCancelButtonIsNotPressed) {
  TfProbe form;
  form.ButtonCancel.SetCancel(true);
  Window window = ShowActive(form);
  form.ButtonCancel.SetEnabled(false);
  window.PressEscape();
  // The button is enabled again before it is hidden, so the second press tests hiding alone.
  form.ButtonCancel.SetEnabled(true);
  form.ButtonCancel.SetVisible(false);
  window.PressEscape();
  EXPECT_EQ(form.cancelClicks, 0);
}

// A button may end before its form; then neither Enter where it had the focus nor Esc reaches it any more.
TEST(DialogKeys, AButtonThatEndedBeforeItsFormIsNotPressed) {
  TfProbe form;
  int clicks = 0;
  auto button = std::make_unique<ui::Button>(form, "ButtonGone", "Gone");
  button->OnClick = [&clicks] { ++clicks; };
  button->SetCancel(true);
  button->SetDefault(true);
  Window window = ShowActive(form);
  window.Focus("ButtonGone");
  // The destroyed button had the focus and was both default and cancel; afterwards neither key
  // reaches its handler or presses the other buttons.
  button.reset();
  window.PressEnter();
  window.PressEscape();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(form.okClicks + form.cancelClicks, 0);
}

// --- Handlers' exceptions -----------------------------------------------------------------------

TEST(HandlerException, ShowsTheStandardBoxAndTheProgramGoesOn) {
  TfProbe form;
  // A throwing click handler brings up the standard box as the second answered window, and once
  // the box is dismissed ShowModal still returns the button's mrOk.
  form.ButtonOk.OnClick = [] { throw text::Exception("接続できません"_sj); };
  form.ButtonOk.SetModalResult(ui::mrOk);
  ModalAnswerer answers({ClickButton("ButtonOk"), ClickButton("OK")});
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].caption, "ZelStart");
  EXPECT_EQ(answers.Seen()[1].text, "接続できません"_sj);
  EXPECT_EQ(answers.Seen()[1].buttons, std::vector<std::string>{"OK"});
}

TEST(HandlerException, FromKeyPreviewIsShownToo) {
  struct Failing : TfProbe {
    void FormKeyDown(std::uint16_t&, ui::ShiftState) override { throw text::Exception("key"); }
  } form;
  form.SetKeyPreview(true);
  Window window = ShowActive(form);
  ModalAnswerer answers({ClickButton("OK")});
  window.PressKey(ui::VK_F1);
  // The box appears after PressKey returns, so the test waits until the answerer has seen it.
  EXPECT_TRUE(WaitFor([&] { return answers.Seen().size() == 1; }));
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, "key");
}

// --- The main form ---------------------------------------------------------------------------

std::unique_ptr<TfProbe> fMainProbe;
// Globals because CreateForm fills the unique_ptr it is given, and the Later lambdas reach the
// forms through them without captures.
std::unique_ptr<TfProbe> fSecondProbe;

class MainForm : public testing::Test {
 protected:
  void TearDown() override {
    // Destroys the forms in reverse order of creation, so each test starts with none.
    fSecondProbe.reset();
    fMainProbe.reset();
  }
  static void CreateBoth() {
    // The first form created becomes the main form.
    ui::Application::Instance().CreateForm(fMainProbe);
    ui::Application::Instance().CreateForm(fSecondProbe);
  }
};

TEST_F(MainForm, IsTheFirstCreatedAndItsCloseEndsRun) {
  ui::Application& app = ui::Application::Instance();
  CreateBoth();
  EXPECT_EQ(app.MainForm(), fMainProbe.get());
  fMainProbe->Later([] {
    EXPECT_TRUE(fMainProbe->Visible());
    fSecondProbe->Show();
    // Only the main form's close ends Run; afterwards Terminated is true and the main form was
    // closed once.
    fSecondProbe->Close();  // another form closing ends nothing
    fMainProbe->Close();
  });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(fMainProbe->Visible());
  EXPECT_EQ(fMainProbe->closes, 1);
}

TEST_F(MainForm, RefusingToCloseKeepsRunGoing) {
  ui::Application& app = ui::Application::Instance();
  app.CreateForm(fMainProbe);
  fMainProbe->allowClose = false;
  fMainProbe->Later([] {
    Window::Shown("fProbe").PressCloseBox();
    // A step scheduled from within a step: the timer handler moves later_ out before calling it,
    // so this Later does not overwrite the running step.
    fMainProbe->Later([] {
      EXPECT_TRUE(fMainProbe->Visible());
      fMainProbe->allowClose = true;
      Window::Shown("fProbe").PressCloseBox();
    });
  });
  app.Run();
  EXPECT_EQ(fMainProbe->queries, 2);
}

TEST_F(MainForm, StartsMinimizedWhenItsStateSaysSo) {
  ui::Application& app = ui::Application::Instance();
  app.CreateForm(fMainProbe);
  // The state set before Run decides how Run first shows the main form.
  fMainProbe->SetState(ui::WindowState::Minimized);
  fMainProbe->Later([] {
    EXPECT_EQ(fMainProbe->State(), ui::WindowState::Minimized);
    EXPECT_TRUE(Window::Shown("fProbe").Minimized());
    fMainProbe->Close();
  });
  app.Run();
}

TEST_F(MainForm, HiddenMainFormShowsAModalFormAndAMessageBox) {
  ui::Application& app = ui::Application::Instance();
  CreateBoth();
  fSecondProbe->ButtonOk.SetModalResult(ui::mrOk);
  int result = 0;
  ModalAnswerer answers({ClickButton("ButtonOk"), ClickButton("OK")});
  fMainProbe->Later([&] {
    // With the main form hidden, a modal form and then a message box still open and take their
    // answers: two windows are seen.
    fMainProbe->Hide();
    result = fSecondProbe->ShowModal();
    fMainProbe->Show();
    ui::MessageBox("done", "", ui::Buttons::Ok);
    fMainProbe->Close();
  });
  app.Run();
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_EQ(answers.Seen().size(), 2u);
}

TEST_F(MainForm, ModalLoopsStillWorkAfterRunEnded) {
  ui::Application& app = ui::Application::Instance();
  app.CreateForm(fMainProbe);
  fMainProbe->Later([] { fMainProbe->Close(); });
  app.Run();
  ModalAnswerer answers({ClickButton("OK")});
  // After Run has ended, a new modal loop still runs and takes its answer.
  EXPECT_EQ(ui::MessageBox("after", "", ui::Buttons::OkCancel), ui::mrOk);
}

TEST_F(MainForm, FailingFormCreateLeavesNoInstance) {
  struct Failing : TfProbe {
    void FormCreate() override { throw text::Exception("create"); }
  };
  static std::unique_ptr<Failing> failing;
  // CreateForm lets FormCreate's exception through, leaves the pointer null and sets no main form.
  EXPECT_THROW(ui::Application::Instance().CreateForm(failing), text::Exception);
  EXPECT_EQ(failing, nullptr);
  EXPECT_EQ(ui::Application::Instance().MainForm(), nullptr);
}

}  // namespace
