// Strict conversion of a text to a 32-bit integer, as settings and user input are read.
#pragma once

#include <optional>
#include <string_view>

namespace text {

// The integer the whole text spells: leading spaces skipped, then an optional sign and decimal digits in
// the 32-bit range, or (without a sign) a hexadecimal number introduced by "$", "x", "X", "0x" or "0X"
// whose value fits in 32 bits, taken as the signed 32-bit pattern. Anything else, trailing blanks included,
// gives nullopt.
std::optional<int> ToInteger(std::string_view s);

}  // namespace text
