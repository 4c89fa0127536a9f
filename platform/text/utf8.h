// What the platforms' conversions share about UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Bytes of the UTF-8 character at the start of `s` (not empty): a well-formed character goes as one, as does a
// character cut off at the end; a broken sequence loses only its first byte.
std::size_t Utf8CharacterLength(std::string_view s);

}  // namespace text
