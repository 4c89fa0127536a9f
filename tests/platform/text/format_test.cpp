// printf-style formatting of CP932 texts with std::string arguments.
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include "platform/text/sjis.h"

namespace {

TEST(Format, TakesStringsCStringsAndNumbers) {
  const std::string name = "表ソ.txt"_sj;
  EXPECT_EQ(text::Format("%s=%d", name, 42), name + "=42");
  EXPECT_EQ(text::Format("[%s]", "abc"), "[abc]");
  EXPECT_EQ(text::Format("%02X%02X", 0x9E, 0x0A), "9E0A");
  EXPECT_EQ(text::Format("%d/%d", 3, 10), "3/10");
  EXPECT_EQ(text::Format("%04d/%02d/%02d", 2024, 1, 5), "2024/01/05");
}

TEST(Format, KeepsBytesAndLongTexts) {
  // A pattern in CP932 whose trail bytes look like '%' or '\' passes unchanged.
  const std::string pattern = "ソ\\%s"_sj;
  EXPECT_EQ(text::Format(pattern, std::string("x")), "ソ\\x"_sj);
  const std::string big(100000, 'z');
  EXPECT_EQ(text::Format("<%s>", big), "<" + big + ">");
  EXPECT_EQ(text::Format(""), "");
}

}  // namespace
