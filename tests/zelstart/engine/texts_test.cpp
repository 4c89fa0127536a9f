// The text cuts counted in bytes, replacement with a double-byte-aware search, the "!" convention and the time as
// text.
#include "zelstart/engine/texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <string>

#include "platform/text/sjis.h"

namespace {

const std::string kSo = "ソ"_sj;  // 0x83 0x5C: its trail byte is a backslash
const std::string kA = "亜"_sj;   // 0x88 0x9F: its trail byte lies in the lead-byte range

TEST(ByteCuts, CountBytesClampAndMayCutACharacterInTwo) {
  const std::string s = "ab" + kSo + "c";  // 5 bytes
  EXPECT_EQ(TextLength(s), 5);
  struct Case {
    int n;
    std::string left, right;
  } cases[] = {
      {-1, "", ""},
      {0, "", ""},
      {1, "a", "c"},
      {2, "ab", "\\c"},
      {3, "ab\x83", "\x83\\c"},
      {5, s, s},
      {9, s, s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeftText(s, c.n), c.left) << c.n;
    EXPECT_EQ(RightText(s, c.n), c.right) << c.n;
  }
}

TEST(ReplaceAll, ReplacesEveryOccurrenceWithADoubleByteAwareSearch) {
  struct Case {
    const char* what;
    std::string text, searched, replacement, result;
  } cases[] = {
      {"occurrences a replacement forms are replaced too", "abbb", "ab", "a", "a"},
      {"every occurrence", "a!b!c", "!", "\"", "a\"b\"c"},
      {"no occurrence", "abc", "!", "\"", "abc"},
      {"empty searched text", "abc", "", "x", "abc"},
      {"empty text", "", "a", "x", ""},
      {"case-sensitive", "ABC", "b", "x", "ABC"},
      {"the trail byte of ソ is no backslash", "C:\\" + kSo + "\\x", "\\", "/", "C:/" + kSo + "/x"},
      {"only ソ", kSo, "\\", "/", kSo},
      {"no match starting at a trail byte", kSo + "A", "\\A", "x", kSo + "A"},
      {"a trail byte in the lead range", kA + "@", "\x9F@", "x", kA + "@"},
      {"double-byte searched text", "データ_New.FDB"_sj, "_New"_sj, "_Ing", "データ_Ing.FDB"_sj},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.searched, c.replacement), c.result) << c.what;
}

TEST(BangToDoubleQuote, TurnsEveryBangIntoADoubleQuote) {
  EXPECT_EQ(BangToDoubleQuote("Select RDB$RELATION_NAME AS !テーブル名! From RDB$RELATIONS"_sj),
            "Select RDB$RELATION_NAME AS \"テーブル名\" From RDB$RELATIONS"_sj);
  // Also inside literals and formatted values: the convention leaves no way to send a "!".
  EXPECT_EQ(BangToDoubleQuote("Select * From T Where !A! = 'Hi!'"), "Select * From T Where \"A\" = 'Hi\"'");
  EXPECT_EQ(BangToDoubleQuote("Select \"A\" From T"), "Select \"A\" From T");
}

TEST(NowText, IsTheLocalTimeWithFixedSeparators) {
  auto local = [] {
    char buffer[32];
    // The fine clock, as NowText reads it: std::time reads a coarser one, which may still be a second behind.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
    return std::string(buffer);
  };
  const std::string before = local();
  const std::string now = NowText();
  const std::string after = local();

  std::string shape = now;
  for (char& c : shape) c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
  EXPECT_EQ(shape, "9999/99/99 99:99:99");
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
