// What the Qt side of forms must make of Qt's own events, which Windows does not have: the keypad's Enter as a
// key of its own, and the activation events of the whole program going to the background and coming back.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "tests/support/window_driver.h"

namespace {

class TfKeys : public ui::Form {
 public:
  TfKeys() : ui::Form("fKeys", "Keys"), ButtonOk(*this, "ButtonOk", "OK"), Edit1(*this, "Edit1") {
    ButtonOk.OnClick = [this] { ++okClicks; };
    ButtonOk.SetDefault(true);
  }
  ui::Button ButtonOk;
  ui::Edit Edit1;
  int okClicks = 0, activations = 0;

 protected:
  void FormActivate() override { ++activations; }
};

QWidget& ShownActive(ui::Form& form) {
  form.Show();
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "fKeys") window = w;
  }
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  return *window;
}

TEST(QtKeys, KeypadEnterPressesTheDefaultButton) {
  TfKeys form;
  QWidget& window = ShownActive(form);
  form.Edit1.SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(form.okClicks, 1);
  EXPECT_TRUE(window.isVisible());
}

TEST(QtActivation, NotWhenTheWholeProgramComesBack) {
  TfKeys form;
  QWidget& window = ShownActive(form);
  ASSERT_EQ(form.activations, 1);
  QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&window, &deactivate);
  QCoreApplication::sendEvent(&window, &activate);
  EXPECT_EQ(form.activations, 1);
}

}  // namespace
