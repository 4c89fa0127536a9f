// ZelStart's main window in menu mode: creation of the windows, the menu, the hot key, Esc, the dialogs.
#include "zelstart/main.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/text/sjis.h"
#include "tests/support/modal.h"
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

// The windows in the order ZelStart creates them.
std::vector<const QObject*> WindowsInCreationOrder() {
  return {fMain.get(),    fDatabaseDef.get(), fCommon.get(),           fDFile.get(),
          fMD5.get(),     fHelp.get(),        fEtcDef.get(),           fDatabaseYubinDef.get(),
          fProgress.get(), fDbRestructure.get(), fAboutBox.get(),      fErrDisp.get()};
}

// Writes down the top-level windows in the order they are constructed.
class ConstructionLog : public QObject {
 public:
  ConstructionLog() { qApp->installEventFilter(this); }
  ~ConstructionLog() override { qApp->removeEventFilter(this); }
  const std::vector<const QObject*>& Windows() const { return windows_; }

 private:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Create && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
      windows_.push_back(object);
    }
    return false;
  }
  std::vector<const QObject*> windows_;
};

TEST(ZelStartStart, CreatesItsTwelveWindowsInTheirOrderMainFirst) {
  ConstructionLog log;
  CreateWindows(ui::Application::Instance());

  std::vector<const QObject*> created;
  for (const QObject* window : log.Windows()) {
    const auto expected = WindowsInCreationOrder();
    if (std::find(expected.begin(), expected.end(), window) != expected.end()) created.push_back(window);
  }
  EXPECT_EQ(created, WindowsInCreationOrder());
  EXPECT_EQ(ui::Application::Instance().MainForm(), fMain.get());
  FreeZelStartWindows();
}

class MenuMode : public testing::Test {
 protected:
  void SetUp() override { CreateWindows(ui::Application::Instance()); }
  void TearDown() override { FreeZelStartWindows(); }

  std::vector<ui::Button*> TestColumn() {
    return {&fMain->ButtonTestDownload, &fMain->ButtonTestNextSoftStartNoLogin,
            &fMain->ButtonTestNextSoftStartAutoLogin, &fMain->ButtonTestAuto, &fMain->ButtonTestDbRestructure};
  }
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
    QPoint centre, screenCentre;
  } seen{};
  QTimer::singleShot(0, [&] {
    seen = {fMain->Visible(), fMain->State(), fMain->Width(), fMain->Caption(), fMain->frameGeometry().center(),
            fMain->screen()->availableGeometry().center()};
    fMain->Close();
  });

  ui::Application::Instance().Run();

  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.state, ui::WindowState::Normal);
  EXPECT_EQ(seen.width, 217);
  EXPECT_EQ(seen.caption, "ZelStart");
  // The window with its frame is centred, not its client area.
  EXPECT_LE((seen.centre - seen.screenCentre).manhattanLength(), 1);
  EXPECT_FALSE(fMain->TimerAutoStart.Enabled());
  EXPECT_FALSE(fMain->Timer1.Enabled());
  EXPECT_TRUE(TestColumnHidden());
}

TEST_F(MenuMode, OnlyCtrlShiftF1RevealsTheTestColumnAndWidensTheWindow) {
  fMain->Show();
  QWidget* focused = fMain->ButtonDatabaseDef.Widget();
  focused->setFocus();
  struct Press {
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    bool shownAfter;
  };
  // One window through the whole table: what is revealed stays revealed.
  const Press presses[] = {
      {Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F1, false},
      {Qt::ShiftModifier, Qt::Key_F1, false},
      {Qt::ControlModifier, Qt::Key_F1, false},
      {Qt::NoModifier, Qt::Key_F1, false},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F2, false},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F1, true},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F1, true},
      {Qt::NoModifier, Qt::Key_F1, true},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(testing::Message() << "modifiers " << press.modifiers.toInt() << " key " << press.key);
    QTest::keyClick(focused, press.key, press.modifiers);
    EXPECT_EQ(fMain->Width(), press.shownAfter ? 360 : 217);
    EXPECT_TRUE(press.shownAfter ? TestColumnShown() : TestColumnHidden());
    EXPECT_TRUE(fMain->Visible());
  }
}

TEST_F(MenuMode, EscClosesTheProgram) {
  fMain->Show();
  QTest::keyClick(fMain->ButtonDatabaseDef.Widget(), Qt::Key_Escape);

  EXPECT_FALSE(fMain->Visible());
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
    bool menuShownMeanwhile = true;
    testing_support::ModalAnswerer answers({[&](QWidget& dialog) {
      menuShownMeanwhile = fMain->Visible();
      dialog.close();
    }});

    entry.button->Click();

    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].objectName, entry.dialog);
    EXPECT_FALSE(menuShownMeanwhile);
    EXPECT_TRUE(fMain->Visible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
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
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace

// Every test here runs in a ZelStart started with an argument, as ZelConf starts it.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  std::vector<char*> arguments(argv, argv + argc);
  char menuArgument[] = "this_is_auto_start";
  arguments.push_back(menuArgument);
  int count = static_cast<int>(arguments.size());
  ui::Application application(count, arguments.data(), "ZelStart");
  return RUN_ALL_TESTS();
}
