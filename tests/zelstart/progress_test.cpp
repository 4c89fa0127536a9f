// The progress and countdown window: its bar, its Stop button with the confirmation, and its owner.
#include "zelstart/progress.h"

#include <gtest/gtest.h>

#include "platform/text/sjis.h"
#include "tests/support/modal.h"
#include "tests/support/window_driver.h"

namespace {

using testing_support::ClickButton;
using testing_support::ModalAnswerer;
using testing_support::Window;

// Each test gets a new TfProgress in the global fProgress and a plain form to use as its owner;
// the destructor frees the window so none carries over into the next test.
class ProgressWindow : public testing::Test {
 protected:
  ProgressWindow() : owner_("fOwner", "owner") { fProgress = std::make_unique<TfProgress>(); }
  ~ProgressWindow() override { fProgress.reset(); }

  void ClickStop() { fProgress->ButtonStop.Click(); }

  ui::Form owner_;
};

TEST_F(ProgressWindow, IsDesignedAsASmallStayOnTopWindowWithoutCloseBox) {
  EXPECT_EQ(fProgress->Caption(), "fProgress");
  EXPECT_EQ(fProgress->Width(), 338);
  EXPECT_EQ(fProgress->Label1.Caption(), "しばらくお待ち下さい"_sj);
  EXPECT_EQ(fProgress->ButtonStop.Caption(), "停止"_sj);
  EXPECT_FALSE(fProgress->Continuing);
  EXPECT_FALSE(fProgress->Visible());

  // The arguments are the owner, whether the Stop button is shown, and the bar's maximum; a null
  // owner is accepted.
  fProgress->StartProgress(nullptr, true, 3);
  Window shown = Window::Shown("fProgress");
  EXPECT_EQ(shown.Size().width, 338);
  EXPECT_EQ(shown.Size().height, 190);
  EXPECT_TRUE(shown.StaysOnTop());
  EXPECT_FALSE(shown.HasCloseBox());
  fProgress->Close();
}

TEST_F(ProgressWindow, StartProgressShowsTheBarOnlyForAPositiveMaximum) {
  struct Case {
    int max;
    bool barShown;
  };
  // 1 is the smallest maximum that shows the bar; 0 and negative values hide it.
  for (const Case& c : {Case{5, true}, Case{1, true}, Case{0, false}, Case{-3, false}}) {
    SCOPED_TRACE(c.max);
    // Old text is set first to show that StartProgress clears the info label.
    fProgress->SetInfo("old");
    fProgress->StartProgress(nullptr, true, c.max);

    EXPECT_TRUE(fProgress->Visible());
    EXPECT_TRUE(fProgress->Continuing);
    EXPECT_EQ(fProgress->LabelInfo.Caption(), "");
    EXPECT_EQ(fProgress->ProgressBar1.Visible(), c.barShown);
    if (c.barShown) {
      EXPECT_EQ(fProgress->ProgressBar1.Min(), 0);
      EXPECT_EQ(fProgress->ProgressBar1.Max(), c.max);
      EXPECT_EQ(fProgress->ProgressBar1.Position(), 0);
    }
    fProgress->Close();
    EXPECT_FALSE(fProgress->Visible());
  }
}

TEST_F(ProgressWindow, StepProgressAdvancesTheBarAndServesWaitingEvents) {
  fProgress->StartProgress(nullptr, true, 3);
  bool served = false;
  // This runs only if the pending events are processed, so it proves that StepProgress processes
  // them.
  testing_support::Later([&] { served = true; });

  fProgress->StepProgress();
  fProgress->SetInfo("2/3");

  EXPECT_TRUE(served);
  // Each step adds one to the bar, starting from the 0 that StartProgress set.
  EXPECT_EQ(fProgress->ProgressBar1.Position(), 1);
  EXPECT_EQ(fProgress->LabelInfo.Caption(), "2/3");
  fProgress->StepProgress();
  EXPECT_EQ(fProgress->ProgressBar1.Position(), 2);
}

TEST_F(ProgressWindow, MoveProgressPutsTheBarWhereItIsToldAndServesWaitingEvents) {
  // Unlike StepProgress, MoveProgress sets an absolute position, here within a maximum of 1000.
  fProgress->StartProgress(nullptr, false, 1000);
  bool served = false;
  testing_support::Later([&] { served = true; });

  fProgress->MoveProgress(640);

  EXPECT_TRUE(served);
  EXPECT_EQ(fProgress->ProgressBar1.Position(), 640);
  fProgress->MoveProgress(1000);
  EXPECT_EQ(fProgress->ProgressBar1.Position(), 1000);
}

TEST_F(ProgressWindow, StopAsksAndOnlyOkClearsContinuing) {
  fProgress->StartProgress(&owner_, true, 5);
  // The answers are given in order: Cancel to the first box, then OK to the second and third.
  ModalAnswerer answers({ClickButton("Cancel"), ClickButton("OK"), ClickButton("OK")});

  ClickStop();
  EXPECT_TRUE(fProgress->Continuing);
  ClickStop();
  EXPECT_FALSE(fProgress->Continuing);
  // A third Stop still asks, and Continuing stays cleared once OK has cleared it.
  ClickStop();
  EXPECT_FALSE(fProgress->Continuing);

  ASSERT_EQ(answers.Seen().size(), 3u);
  for (const auto& box : answers.Seen()) {
    EXPECT_EQ(box.caption, "確認！"_sj);
    EXPECT_EQ(box.text, "処理を中止しますか"_sj);
  }
  EXPECT_TRUE(fProgress->Visible());  // closing is the driver's business
  // The owner stays disabled because the window has not been closed.
  EXPECT_FALSE(owner_.InputEnabled());
}

TEST_F(ProgressWindow, WithoutStopButtonNothingClearsContinuing) {
  fProgress->StartProgress(nullptr, false, 5);

  EXPECT_FALSE(fProgress->ButtonStop.Visible());
  EXPECT_TRUE(fProgress->Continuing);
  fProgress->StartProgress(nullptr, true, 5);
  EXPECT_TRUE(fProgress->ButtonStop.Visible());
}

TEST_F(ProgressWindow, TheOwnerIsDisabledWhileShownAndTheWindowItselfStaysUsable) {
  owner_.Show();
  fProgress->StartProgress(&owner_, true, 5);

  EXPECT_FALSE(owner_.InputEnabled());
  EXPECT_TRUE(fProgress->InputEnabled());
  EXPECT_TRUE(Window::Shown("fProgress").ControlEnabled("ButtonStop"));

  fProgress->Close();
  EXPECT_TRUE(owner_.InputEnabled());
  EXPECT_FALSE(fProgress->Visible());

  // The owner is remembered: a later close enables it again, and closing keeps Continuing.
  owner_.SetInputEnabled(false);
  // Closing again, with the window already hidden, still enables the owner that StartProgress
  // recorded.
  fProgress->Close();
  EXPECT_TRUE(owner_.InputEnabled());
  EXPECT_TRUE(fProgress->Continuing);
}

// Without a StartProgress call no owner is recorded, so Close leaves the disabled form as it is.
TEST_F(ProgressWindow, ClosingAWindowNeverStartedEnablesNothing) {
  owner_.SetInputEnabled(false);

  fProgress->Close();

  EXPECT_FALSE(fProgress->Visible());
  EXPECT_FALSE(owner_.InputEnabled());
}

}  // namespace
