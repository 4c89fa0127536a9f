// The windows' common helpers: message boxes, integer reading, files beside the program, the stored password form,
// progress bars.
#include "zelstart/common.h"

#include <gtest/gtest.h>

#include "platform/os/path.h"
#include "platform/text/sjis.h"
#include "tests/support/modal.h"
#include "tests/support/unix_path.h"

using testing_support::ClickButton;
using testing_support::ModalAnswerer;

namespace {

TEST(MessageBoxes, CarryTheirCaptionsAndButtons) {
  ModalAnswerer answers({ClickButton("OK"), ClickButton("OK"), ClickButton("OK")});
  InfoBox("接続OK"_sj);
  ErrorBox("データベースに接続できませんでした。\r設定を確認してください。"_sj);
  EXPECT_TRUE(ConfirmBox("処理を中止しますか"_sj));

  ASSERT_EQ(answers.Seen().size(), 3u);
  EXPECT_EQ(answers.Seen()[0].caption, "");
  EXPECT_EQ(answers.Seen()[0].text, "接続OK"_sj);
  EXPECT_EQ(answers.Seen()[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(answers.Seen()[1].caption, "エラー"_sj);
  EXPECT_EQ(answers.Seen()[1].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(answers.Seen()[2].caption, "確認！"_sj);
  EXPECT_EQ(answers.Seen()[2].text, "処理を中止しますか"_sj);
  EXPECT_EQ(answers.Seen()[2].buttons, (std::vector<std::string>{"OK", "キャンセル"_sj}));
}

// Each case gets its own answerer holding one answer, so a box left open or an answer left unused
// belongs to that case alone.
TEST(MessageBoxes, ConfirmBoxIsTrueOnlyForOk) {
  struct Case {
    const char* way;
    testing_support::Answer answer;
    bool confirmed;
  } cases[] = {
      {"OK", ClickButton("OK"), true},
      {"Enter (OK is the default)", testing_support::PressEnter(), true},
      {"Cancel", ClickButton("Cancel"), false},
      {"Escape", testing_support::PressEscape(), false},
      {"close box", testing_support::PressCloseBox(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    ModalAnswerer answers({c.answer});
    EXPECT_EQ(ConfirmBox("処理を中止しますか"_sj), c.confirmed);
  }
}

// Leading blanks are skipped and trailing ones are not ("12 " is 0). "$", "x", "X" and "0x" each
// start hex. Decimal stops at the 32-bit range: 2147483648 gives 0. Hex wraps to it instead:
// $FFFFFFFF gives -1. Both $100000000 and a sign before "$" give 0, and so do full-width digits.
TEST(TextToIntOrZero, ReadsWholeIntegersAndGivesZeroForAnythingElse) {
  struct Case {
    std::string text;
    int value;
  } cases[] = {
      {"", 0},           {"   ", 0},         {"12abc", 0},          {"12 ", 0},
      {" 12", 12},       {"$10", 16},        {"-5", -5},            {"+7", 7},
      {"x1f", 31},       {"X10", 16},        {"0x10", 16},          {"0XfF", 255},
      {"2147483647", 2147483647},            {"-2147483648", -2147483647 - 1},
      {"2147483648", 0}, {"$FFFFFFFF", -1},  {"$100000000", 0},     {"-$10", 0},
      {"$", 0},          {"abc", 0},         {"1 2", 0},            {"１２"_sj, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToIntOrZero(c.text), c.value) << '"' << c.text << '"';
}

TEST(PathBesideProgram, IsTheProgramsFolderASeparatorAndTheName) {
  // The folder the build put this program in, as the program names it ("Z:\..." under Wine).
  const std::string folder = text::FromUtf8(testing_support::FromUnixPath(COMMON_TEST_FOLDER));
  // The separator comes from the host's path rules, so the expected path is built the same way on
  // Windows and under Wine.
  const char separator = os::HostPaths().separator;
  EXPECT_EQ(os::PathBesideProgram("Database.ini"), folder + separator + "Database.ini");
  EXPECT_EQ(os::PathBesideProgram("New/データ_New.FDB"_sj), folder + separator + "New/データ_New.FDB"_sj);
}

// Each byte is inverted, then written as two upper-case digits. For example, 'a' is 0x61, which
// inverts to 0x9E, so "abc" is stored as "9E9D9C".
TEST(PasswordForm, EncodesEachByteInvertedAsUppercaseHex) {
  struct Case {
    std::string plain, stored;
  } cases[] = {
      {"abc", "9E9D9C"},
      {"", ""},
      {std::string("\x00\xFF", 2), "FF00"},
      {"パス"_sj, "7C8F7CA7"},  // 83 70 83 58
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeHexInverted(c.plain), c.stored) << c.stored;
    EXPECT_EQ(DecodeHexInverted(c.stored), c.plain) << c.stored;
  }
}

// The digit table follows one rule. A byte from 'A' upward counts as the byte less 0x37 ('a' 0x61
// gives 42, 'G' gives 16). A byte below 'A' counts as the byte less 0x30, wrapped to a byte (' '
// gives 0xF0, 0x40 gives 0x10). 0x80 gives 0x50 like the bytes below 'A', while 0x7F gives 0x48.
TEST(PasswordForm, DecodingToleratesWhatItWasNotMadeFor) {
  EXPECT_EQ(DecodeHexInverted("9E9D9C0"), "abc");  // a last odd digit is ignored
  EXPECT_EQ(DecodeHexInverted("9"), "");
  EXPECT_EQ(DecodeHexInverted("9e9d9c"), "ABC");  // lower-case digits count 42 to 47
  struct Case {
    std::uint8_t digit, value;
  } digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 42}, {'f', 47}, {'G', 16}, {' ', 0xF0}, {0x40, 0x10}, {0x7F, 0x48}, {0x80, 0x50}};
  for (const Case& c : digits) EXPECT_EQ(HexDigitValue(c.digit), c.value) << int{c.digit};
}

// Every setting starts away from what InitProgressBar sets, so each one it leaves alone would show
// in the checks.
TEST(InitProgressBar, StartsTheBarAfreshWhateverItHeld) {
  ui::Form form("fProgress", "fProgress");
  ui::ProgressBar bar(form, "ProgressBar1");
  bar.SetMax(200);
  bar.SetMin(50);
  bar.SetPosition(120);
  bar.SetStep(10);

  InitProgressBar(bar, 20);  // below the old minimum

  // The new maximum of 20 holds even though it lay under the minimum of 50 that was in force, so
  // setting it is not clamped by the old range.
  EXPECT_EQ(bar.Max(), 20);
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.Step(), 1);
  EXPECT_TRUE(bar.Smooth());
}

}  // namespace
