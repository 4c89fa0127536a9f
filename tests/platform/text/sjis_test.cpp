// CP932 byte classes, double-byte-aware search and splitting, and the conversion to and from UTF-8.
#include "platform/text/sjis.h"

#include <gtest/gtest.h>

namespace {

// ソ is 0x83 0x5C: its trail byte has the value of the backslash. ア is 0x83 0x41: a trail byte 'A'.
const std::string kSo = "\x83\x5C";
const std::string kA = "\x83\x41";

TEST(SjisBytes, LeadAndTrailRanges) {
  struct Case {
    unsigned char byte;
    bool lead, trail;
  } cases[] = {{0x3F, false, false}, {0x40, false, true}, {0x7E, false, true}, {0x7F, false, false},
               {0x80, false, true},  {0x81, true, true},  {0x9F, true, true},  {0xA0, false, true},
               {0xDF, false, true},  {0xE0, true, true},  {0xFC, true, true},  {0xFD, false, false},
               {0x5C, false, true},  {0x00, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(text::IsLeadByte(c.byte), c.lead) << int(c.byte);
    EXPECT_EQ(text::IsTrailByte(c.byte), c.trail) << int(c.byte);
  }
}

TEST(SjisBytes, TrailPositionIsFoundFromTheStart) {
  const std::string s = "a" + kSo + "\\" + kSo;  // a 83 5C 5C 83 5C
  EXPECT_FALSE(text::IsTrailAt(s, 0));
  EXPECT_FALSE(text::IsTrailAt(s, 1));
  EXPECT_TRUE(text::IsTrailAt(s, 2));
  EXPECT_FALSE(text::IsTrailAt(s, 3));
  EXPECT_FALSE(text::IsTrailAt(s, 4));
  EXPECT_TRUE(text::IsTrailAt(s, 5));
  // Two lead-range bytes in a row: the second is the trail of the first, the third starts anew.
  EXPECT_TRUE(text::IsTrailAt("\x81\x81\x81", 1));
  EXPECT_FALSE(text::IsTrailAt("\x81\x81\x81", 2));
  // A position past the end is no trail byte and reads nothing beyond the text.
  EXPECT_FALSE(text::IsTrailAt("\x81", 1));
  EXPECT_FALSE(text::IsTrailAt("ab", 7));
}

TEST(SjisSearch, FindTextSkipsTrailBytes) {
  struct Case {
    std::string s, searched;
    std::size_t expected;
  } cases[] = {
      {kSo, "\\", text::npos},
      {kSo + "\\", "\\", 2},
      {"x" + kSo + "\\", "\\", 3},
      {kSo + kSo, "\x5C\x83", text::npos},  // would start on a trail byte
      {kA, "A", text::npos},
      {"abc", "", text::npos},
      {"", "a", text::npos},
      {"abc", "abcd", text::npos},
      {"abcABC", "ABC", 3},  // case-sensitive
      {"abbb", "ab", 0},
      {"\x81", "\x81", 0},  // a lone lead byte at the end still matches itself
  };
  for (const Case& c : cases) EXPECT_EQ(text::FindText(c.s, c.searched), c.expected) << c.s << " / " << c.searched;
}

TEST(SjisSearch, LastDelimiterIgnoresTrailBytes) {
  struct Case {
    std::string s, delimiters;
    std::size_t expected;
  } cases[] = {
      {"C:\\Tools\\" + kSo, "\\:", 8},
      {"C:\\" + kSo + "\\x", "\\:", 5},
      {"C:" + kSo, "\\:", 1},
      {kSo, "\\", text::npos},
      {"name", "\\:", text::npos},
      {"", "\\", text::npos},
      {"/a/b", "/", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(text::LastDelimiter(c.s, c.delimiters), c.expected) << c.s;
}

TEST(SjisCase, LowerCaseLowersOnlyAsciiLetters) {
  EXPECT_EQ(text::LowerCase("Firebird_HOST1"), "firebird_host1");
  // ア keeps its trail byte 'A'; full-width Ａ (0x82 0x60) is not lowered.
  EXPECT_EQ(text::LowerCase("X" + kA + "Y\x82\x60Z"), "x" + kA + "y\x82\x60z");
  EXPECT_EQ(text::LowerCase("A\x81"), "a\x81");
}

TEST(SjisConversion, RoundTripsJapaneseAndWindowsExtensions) {
  struct Case {
    std::string utf8, cp932;
  } cases[] = {
      {"ダウンロード成功", "\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68\x90\xAC\x8C\xF7"},
      {"ソ\\", "\x83\x5C\x5C"},
      {"～", "\x81\x60"},           // full-width tilde, the Windows mapping of 0x8160
      {"①", "\x87\x40"},           // NEC special character
      {"髙", "\xFB\xFC"},           // IBM extension (Windows writes this one, not NEC's 0xEEE0)
      {"ｱ", "\xB1"},               // half-width katakana
      {"－", "\x81\x7C"},           // full-width hyphen-minus, the Windows mapping of 0x817C
      {"abc 123", "abc 123"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::FromUtf8(c.utf8), c.cp932) << c.utf8;
    EXPECT_EQ(text::ToUtf8(c.cp932), c.utf8) << c.utf8;
  }
}

TEST(SjisConversion, UndefinedBytesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(text::ToUtf8("a\x81"), "a" + replacement);            // lone lead byte at the end
  EXPECT_EQ(text::ToUtf8("\x81\x20" "b"), replacement + " b");      // lead byte with no valid trail
  EXPECT_EQ(text::ToUtf8(std::string("x\0y", 3)), std::string("x\0y", 3));
  EXPECT_EQ(text::ToUtf8("\xEE\xE0"), "髙");  // NEC-selected duplicate reads as the same character
}

TEST(SjisConversion, CharactersOutsideCp932BecomeOneQuestionMark) {
  EXPECT_EQ(text::FromUtf8("café"), "caf?");
  EXPECT_EQ(text::FromUtf8("a😀b"), "a?b");
  // Broken UTF-8 loses only its broken byte, not the characters after it.
  EXPECT_EQ(text::FromUtf8("\xE3" "AB"), "?AB");
  EXPECT_EQ(text::FromUtf8("A\xE3\x81"), "A?");
  EXPECT_EQ(text::FromUtf8("\x80z"), "?z");
}

TEST(SjisConversion, ExactConversionRefusesWhatWouldBecomeAQuestionMark) {
  struct Case {
    std::string utf8;
    std::optional<std::string> cp932;
  } cases[] = {
      {"ファイル①.txt", "ファイル①.txt"_sj},
      {"a?b", "a?b"},
      {"", ""},
      {"한.txt", std::nullopt},
      {"\xF0\xA0\xAE\xB7.txt", std::nullopt},  // 𠮷, outside the basic plane
      {"ファイル\xFF\xFE.txt", std::nullopt},     // no UTF-8 at all
      {"A\xE3\x81", std::nullopt},                // cut off at the end
  };
  for (const Case& c : cases) EXPECT_EQ(text::FromUtf8Exactly(c.utf8), c.cp932) << c.utf8;
}

// Where glibc's CP932 and Windows' code page 932 differ, each platform converts as its own system does: a name
// typed with 〜 on Linux is one Windows refuses.
TEST(SjisConversion, FollowsTheSystemWhereGlibcAndWindowsDiffer) {
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  struct Case {
    std::string utf8, linuxCp932, windowsCp932;
  } cases[] = {
      {"〜", "\x81\x60", "?"},  // wave dash: glibc takes it for 0x8160, Windows reads that as the full-width tilde
      {"¥", "\x5C", "?"},
      {"—", "\x81\x5C", "?"},
      {"−", "\x81\x7C", "?"},
      {"¢", "\x81\x91", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::FromUtf8(c.utf8), windows ? c.windowsCp932 : c.linuxCp932) << c.utf8;
  EXPECT_EQ(text::ToUtf8("\x80"), windows ? "\xC2\x80" : "\xEF\xBF\xBD");
}

TEST(SjisConversion, LiteralSuffixGivesCp932Bytes) {
  EXPECT_EQ("確認！"_sj, "\x8A\x6D\x94\x46\x81\x49");
  EXPECT_EQ("エラー"_sj, text::FromUtf8("エラー"));
}

}  // namespace
