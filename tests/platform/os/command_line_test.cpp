// Parameters of a program start split by the Windows command-line rules.
#include "platform/os/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(SplitParameters, WindowsRules) {
  struct Case {
    std::string parameters;
    Args expected;
  } cases[] = {
      {"FromZelStart AutoLogin", {"FromZelStart", "AutoLogin"}},
      {"  this_is_auto_start  ", {"this_is_auto_start"}},
      {"a\t b", {"a", "b"}},
      {"", {}},
      {"   ", {}},
      {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"a\\\\b", {"a\\\\b"}},            // backslashes not before a quote stand for themselves
      {"a\\\"b", {"a\"b"}},              // 1 backslash and a quote: a literal quote
      {"\"a\\\\\" b", {"a\\", "b"}},     // 2 backslashes and a quote: one backslash, the quote closes
      {"a\\\\\\\"b", {"a\\\"b"}},        // 3 backslashes and a quote: one backslash and a literal quote
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"\x83\x5C\" x", {"\x83\x5C", "x"}},  // the 0x5C of ソ does not escape the quote
  };
  for (const Case& c : cases) EXPECT_EQ(os::SplitParameters(c.parameters), c.expected) << c.parameters;
}

}  // namespace
