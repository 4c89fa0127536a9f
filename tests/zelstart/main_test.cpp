// ZelStart's main window in menu mode: creation of the windows, the menu, the hot key, Esc, the dialogs.
#include "zelstart/main.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <QApplication>
#include <QPointer>
#include <QWidget>
#endif

#include "platform/text/sjis.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"
#include "zelstart_windows.h"
#include "zelstart/aboutbox.h"
#include "zelstart/common.h"
#include "zelstart/databasedef.h"
#include "zelstart/databaseyubindef.h"
#include "zelstart/dbrestructure.h"
#include "zelstart/dfile.h"
#include "zelstart/errdisp.h"
#include "zelstart/etcdef.h"
#include "zelstart/help.h"
#include "zelstart/md5.h"
#include "zelstart/progress.h"

namespace {

using testing_support::Rect;
using testing_support::Window;

// The key right after F1, used in the hot-key table as the one wrong key pressed with the right
// modifiers.
constexpr std::uint16_t kVkF2 = ui::VK_F1 + 1;

// The order of creation is seen in Qt's creation events; Win32 keeps no record of it that a test could read.
#ifndef _WIN32
// Writes down the top-level windows in the order they are constructed.
class ConstructionLog : public QObject {
 public:
  // Installed on the application, the filter sees the events of every object, so it catches each
  // window that CreateWindows builds; the destructor removes it so no later test is still logged.
  ConstructionLog() { qApp->installEventFilter(this); }
  ~ConstructionLog() override { qApp->removeEventFilter(this); }
  // Their instance names, which they are given once constructed.
  std::vector<std::string> Names() const {
    // Names are read at call time, after construction has set them, and a QPointer goes null once
    // its window is destroyed, so destroyed windows are skipped.
    std::vector<std::string> names;
    for (const QPointer<QWidget>& window : windows_) {
      if (window) names.push_back(window->objectName().toStdString());
    }
    return names;
  }

 private:
  bool eventFilter(QObject* object, QEvent* event) override {
    // Only widgets that are top-level windows are recorded, in the order their Create events
    // arrive; child controls are ignored.
    if (event->type() == QEvent::Create && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
      windows_.emplace_back(static_cast<QWidget*>(object));
    }
    // Returning false lets every event go on to its object unchanged.
    return false;
  }
  std::vector<QPointer<QWidget>> windows_;
};

// The log is created before CreateWindows, so every window it builds is recorded.
TEST(ZelStartStart, CreatesItsTwelveWindowsInTheirOrderMainFirst) {
  ConstructionLog log;
  CreateWindows(ui::Application::Instance());

  const std::vector<std::string> inOrder = {"fMain", "fDatabaseDef", "fCommon", "fDFile", "fMD5", "fHelp",
                                            "fEtcDef", "fDatabaseYubinDef", "fProgress", "fDbRestructure",
                                            "fAboutBox", "fErrDisp"};
  std::vector<std::string> created;
  for (const std::string& name : log.Names()) {
    // Windows outside the expected twelve are dropped, so extra top-level windows do not disturb
    // the order check.
    if (std::find(inOrder.begin(), inOrder.end(), name) != inOrder.end()) created.push_back(name);
  }
  EXPECT_EQ(created, inOrder);
  EXPECT_EQ(ui::Application::Instance().MainForm(), fMain.get());
  // The windows are freed here because this test has no fixture to tear them down.
  FreeZelStartWindows();
}
#endif

// Each test gets a freshly created set of windows, and they are freed afterwards, so state such as
// a revealed test column never carries over.
class MenuMode : public testing::Test {
 protected:
  void SetUp() override { CreateWindows(ui::Application::Instance()); }
  void TearDown() override { FreeZelStartWindows(); }

  std::vector<ui::Button*> TestColumn() {
    return {&fMain->ButtonTestDownload, &fMain->ButtonTestNextSoftStartNoLogin,
            &fMain->ButtonTestNextSoftStartAutoLogin, &fMain->ButtonTestAuto, &fMain->ButtonTestDbRestructure};
  }
  // All five must be visible here and none in TestColumnHidden, so a partly shown column fails
  // both checks.
  bool TestColumnShown() {
    const auto buttons = TestColumn();
    return std::all_of(buttons.begin(), buttons.end(), [](ui::Button* b) { return b->Visible(); });
  }
  bool TestColumnHidden() {
    const auto buttons = TestColumn();
    return std::none_of(buttons.begin(), buttons.end(), [](ui::Button* b) { return b->Visible(); });
  }
};

TEST_F(MenuMode, TheMenuIsShown217WideCentredAndNothingRunsByItself) {
  EXPECT_FALSE(IsAutoStart());
  struct {
    bool visible;
    ui::WindowState state;
    int width;
    std::string caption;
    Rect frame;
  } seen{};
  // The values are captured inside the running loop, while the menu is shown; Close then ends Run,
  // and afterwards Visible would be false.
  testing_support::Later([&] {
    seen = {fMain->Visible(), fMain->State(), fMain->Width(), fMain->Caption(), Window::Shown("fMain").Frame()};
    fMain->Close();
  });

  ui::Application::Instance().Run();

  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.state, ui::WindowState::Normal);
  EXPECT_EQ(seen.width, 217);
  EXPECT_EQ(seen.caption, "ZelStart");
  // The window with its frame is centred, not its client area.
  const Rect screen = Window::WorkArea();
  // This compares doubled centres to avoid halving odd widths, with two pixels for rounding: a
  // screen at 0 with width 1920 gives 1920, and a frame at 851 with width 217 gives 1919, a
  // difference of 1, which passes.
  EXPECT_LE(std::abs(2 * seen.frame.left + seen.frame.width - (2 * screen.left + screen.width)), 2);
  EXPECT_LE(std::abs(2 * seen.frame.top + seen.frame.height - (2 * screen.top + screen.height)), 2);
  // Both timers are off, so nothing starts without the user.
  EXPECT_FALSE(fMain->TimerAutoStart.Enabled());
  EXPECT_FALSE(fMain->Timer1.Enabled());
  EXPECT_TRUE(TestColumnHidden());
}

TEST_F(MenuMode, OnlyCtrlShiftF1RevealsTheTestColumnAndWidensTheWindow) {
  fMain->Show();
  Window menu = Window::Shown("fMain");
  // With a button focused, the keys reach the form while a control has focus, as they do in real
  // use.
  menu.Focus("ButtonDatabaseDef");
  struct Press {
    ui::ShiftState shift;
    std::uint16_t key;
    bool shownAfter;
  };
  // One window through the whole table: what is revealed stays revealed.
  const Press presses[] = {
      {ui::ssCtrl | ui::ssAlt | ui::ssShift, ui::VK_F1, false},
      {ui::ssShift, ui::VK_F1, false},
      {ui::ssCtrl, ui::VK_F1, false},
      {0, ui::VK_F1, false},
      {ui::ssCtrl | ui::ssShift, kVkF2, false},
      {ui::ssCtrl | ui::ssShift, ui::VK_F1, true},
      {ui::ssCtrl | ui::ssShift, ui::VK_F1, true},
      {0, ui::VK_F1, true},
  };
  // The rows run in order on the same window: all rows before the Ctrl+Shift+F1 row must leave the
  // column hidden, and the last row shows that plain F1 does not hide it again.
  for (const Press& press : presses) {
    SCOPED_TRACE(testing::Message() << "shift " << press.shift << " key " << press.key);
    menu.PressKey(press.key, press.shift);
    // Revealing the column widens the window from 217 to 360.
    EXPECT_EQ(fMain->Width(), press.shownAfter ? 360 : 217);
    EXPECT_TRUE(press.shownAfter ? TestColumnShown() : TestColumnHidden());
    EXPECT_TRUE(fMain->Visible());
  }
}

TEST_F(MenuMode, EscClosesTheProgram) {
  fMain->Show();
  Window menu = Window::Shown("fMain");
  menu.Focus("ButtonDatabaseDef");
  menu.PressEscape();

  EXPECT_FALSE(fMain->Visible());
  // Terminated shows that Esc ends the application rather than only hiding the menu.
  EXPECT_TRUE(ui::Application::Instance().Terminated());
}

TEST_F(MenuMode, EachMenuButtonHidesTheMenuWhileItsDialogIsShown) {
  struct Entry {
    ui::Button* button;
    std::string dialog;
  };
  const Entry entries[] = {
      {&fMain->ButtonDatabaseDef, "fDatabaseDef"}, {&fMain->ButtonDatabaseDefYubin, "fDatabaseYubinDef"},
      {&fMain->Button1, "fEtcDef"},                {&fMain->ButtonHelp, "fHelp"},
      {&fMain->ButtonVer, "fAboutBox"},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.dialog);
    fMain->Show();
    // This starts true, so a dialog that never appears also fails the check below.
    bool menuShownMeanwhile = true;
    testing_support::ModalAnswerer answers({[&](Window& dialog) {
      menuShownMeanwhile = fMain->Visible();
      dialog.PressCloseBox();
    }});

    entry.button->Click();

    // ASSERT stops this iteration before Seen()[0] is read if no dialog, or more than one, came
    // up.
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].objectName, entry.dialog);
    EXPECT_FALSE(menuShownMeanwhile);
    EXPECT_TRUE(fMain->Visible());
    EXPECT_TRUE(Window::Shown("fMain").Enabled());
  }
}

TEST_F(MenuMode, OkAndCancelOfTheOtherSettingsBringTheMenuBackAlike) {
  for (const char* button : {"ButtonOk", "ButtonCancel"}) {
    SCOPED_TRACE(button);
    fMain->Show();
    testing_support::ModalAnswerer answers({testing_support::ClickButton(button)});

    fMain->Button1.Click();

    EXPECT_EQ(answers.Seen().size(), 1u);
    EXPECT_TRUE(fMain->Visible());
    EXPECT_EQ(fMain->State(), ui::WindowState::Normal);
    EXPECT_TRUE(Window::Shown("fMain").Enabled());
  }
}

}  // namespace
