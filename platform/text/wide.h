// CP932 texts as the UTF-16 of Windows' wide-character calls: the edge where the Windows sources meet the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// CP932 -> UTF-16; nullopt when a byte sequence is not defined in CP932.
std::optional<std::wstring> ToWideExactly(std::string_view cp932);
// UTF-16 -> CP932 without Windows' nearest look-alikes; nullopt when a character has no CP932 code.
std::optional<std::string> FromWideExactly(std::wstring_view wide);
// UTF-16 -> CP932 for a text only shown: each character without a CP932 code becomes one "?".
std::string FromWide(std::wstring_view wide);

}  // namespace text
