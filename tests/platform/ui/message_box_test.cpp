// Message boxes: buttons, captions, texts, and what Esc, Enter and the close box answer.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include "platform/text/sjis.h"
#include "platform/ui/form.h"
#include "tests/support/modal.h"

namespace {

using testing_support::Answer;
using testing_support::ModalAnswerer;

// One box: the buttons it shows, how it is answered, and the result expected.
struct BoxCase {
  const char* name;
  ui::Buttons buttons;
  Answer answer;
  int result;
};

class MessageBoxAnswers : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxAnswers, GiveTheirResult) {
  ModalAnswerer answers({GetParam().answer});
  EXPECT_EQ(ui::MessageBox("text"_sj, "caption"_sj, GetParam().buttons), GetParam().result);
}

// With OkCancel, Esc and the close box answer mrCancel and Enter takes OK as the default; with Ok
// alone, Esc and the close box answer mrOk.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxAnswers,
    testing::Values(BoxCase{"OkCancel_ClickOk", ui::Buttons::OkCancel, testing_support::ClickButton("OK"), ui::mrOk},
                    BoxCase{"OkCancel_ClickCancel", ui::Buttons::OkCancel, testing_support::ClickButton("キャンセル"_sj), ui::mrCancel},
                    BoxCase{"OkCancel_Escape", ui::Buttons::OkCancel, testing_support::PressEscape(), ui::mrCancel},
                    BoxCase{"OkCancel_CloseBox", ui::Buttons::OkCancel, testing_support::PressCloseBox(), ui::mrCancel},
                    BoxCase{"OkCancel_EnterTakesTheDefault", ui::Buttons::OkCancel, testing_support::PressEnter(), ui::mrOk},
                    BoxCase{"Ok_Click", ui::Buttons::Ok, testing_support::ClickButton("OK"), ui::mrOk},
                    BoxCase{"Ok_Escape", ui::Buttons::Ok, testing_support::PressEscape(), ui::mrOk},
                    BoxCase{"Ok_CloseBox", ui::Buttons::Ok, testing_support::PressCloseBox(), ui::mrOk}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST(MessageBox, ShowsCaptionTextAndJapaneseButtons) {
  ModalAnswerer answers({testing_support::ClickButton("OK")});
  // The "\r" in the text must come back unchanged; the buttons are listed in order, OK first, then
  // the cancel button.
  ui::MessageBox("処理を\r中止しますか"_sj, "確認！"_sj, ui::Buttons::OkCancel);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "確認！"_sj);
  EXPECT_EQ(answers.Seen()[0].text, "処理を\r中止しますか"_sj);
  EXPECT_EQ(answers.Seen()[0].buttons, (std::vector<std::string>{"OK", "キャンセル"_sj}));
}

TEST(MessageBox, OkAloneHasOneButton) {
  ModalAnswerer answers({testing_support::ClickButton("OK")});
  ui::MessageBox("done"_sj, "", ui::Buttons::Ok);
  ASSERT_EQ(answers.Seen().size(), 1u);
  // An empty caption stays empty, and the box has OK as its only button.
  EXPECT_EQ(answers.Seen()[0].caption, "");
  EXPECT_EQ(answers.Seen()[0].buttons, std::vector<std::string>{"OK"});
}

}  // namespace
