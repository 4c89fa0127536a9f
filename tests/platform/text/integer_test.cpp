// The strict text-to-integer conversion of settings and user input.
#include "platform/text/integer.h"

#include <gtest/gtest.h>

namespace {

// Leading spaces, a sign and leading zeros are accepted. Hexadecimal takes "$", "x" or "0x" in any
// case, and eight hex digits wrap into the sign: "$FFFFFFFF" is -1, and "$80000000" is the lowest
// int. -2147483647 - 1 is written that way because 2147483648 does not fit in an int.
TEST(ToInteger, Accepted) {
  struct Case {
    const char* s;
    int value;
  } cases[] = {
      {"0", 0},           {"12", 12},           {" 12", 12},          {"   -7", -7},
      {"+5", 5},          {"007", 7},           {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"$10", 16},        {"x1f", 31},          {"X1F", 31},          {"0x10", 16},
      {"0XfF", 255},      {"$FFFFFFFF", -1},    {"$80000000", -2147483647 - 1}, {"$000000001", 1},
      {" $7FFFFFFF", 2147483647},
  };
  for (const Case& c : cases) {
    // ASSERT ends the test before an empty optional would be dereferenced on the next line.
    ASSERT_TRUE(text::ToInteger(c.s).has_value()) << c.s;
    EXPECT_EQ(*text::ToInteger(c.s), c.value) << c.s;
  }
}

// Refused inputs include a trailing space, a leading tab, a sign before a hex prefix, decimal or
// hex beyond 32 bits, a fraction and full-width digits.
TEST(ToInteger, Refused) {
  const char* cases[] = {"",         " ",         "12abc", "12 ",   "1 2",        "\t12",   "-",
                         "+",        "--1",       "$",     "0x",    "x",          "$G1",    "2147483648",
                         "-2147483649", "$100000000", "-$10", "+0x1", "99999999999999999999", "1.5", "１２"};
  for (const char* s : cases) EXPECT_FALSE(text::ToInteger(s).has_value()) << s;
}

}  // namespace
