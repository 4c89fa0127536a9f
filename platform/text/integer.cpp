/*
 * Parses a whole text as a 32-bit int. ToInteger skips leading spaces, chooses hexadecimal or
 * decimal from the first characters, and hands the rest to one digit reader, which rejects any
 * other character.
 */
#include "platform/text/integer.h"

#include <cstdint>

namespace text {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<int> HexDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    // Checked after each digit, so an overflow is found before the 64-bit sum can wrap; "FFFFFFFF"
    // passes and becomes -1.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

std::optional<int> DecimalDigits(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  // The negative limit is one larger, so "-2147483648" is accepted.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::optional<int> ToInteger(std::string_view s) {
  std::size_t start = s.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  s.remove_prefix(start);
  // A sign may not come before a hex prefix: "-$1" reaches DecimalDigits and fails.
  if (s[0] == '$' || s[0] == 'x' || s[0] == 'X') return HexDigits(s.substr(1));
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return HexDigits(s.substr(2));
  if (s[0] == '+' || s[0] == '-') return DecimalDigits(s.substr(1), s[0] == '-');
  return DecimalDigits(s, false);
}

}  // namespace text
