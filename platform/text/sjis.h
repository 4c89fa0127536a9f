// CP932 (Windows Shift_JIS) byte strings: lead and trail bytes, double-byte-aware search, conversion to UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

constexpr std::size_t npos = std::string::npos;

bool IsLeadByte(unsigned char c);
bool IsTrailByte(unsigned char c);

// True when the byte at `index` is the trail byte of a double-byte character, reading `s` from its start.
bool IsTrailAt(std::string_view s, std::size_t index);

// 0-based position of the first occurrence of `searched` that does not start on a trail byte; npos when
// there is none, or when either text is empty. Bytes compare exactly.
std::size_t FindText(std::string_view s, std::string_view searched);

// 0-based position of the last byte of `s` that is one of `delimiters` and not a trail byte; npos if none.
std::size_t LastDelimiter(std::string_view s, std::string_view delimiters);

// ASCII A-Z lowered; double-byte characters are left whole.
std::string LowerCase(std::string_view s);

// CP932 -> UTF-8. A byte sequence that CP932 does not define becomes U+FFFD.
std::string ToUtf8(std::string_view cp932);
// UTF-8 -> CP932. A character that CP932 cannot hold becomes "?".
std::string FromUtf8(std::string_view utf8);
// UTF-8 -> CP932 without loss: nullopt when the text is not valid UTF-8 or holds a character CP932 cannot.
std::optional<std::string> FromUtf8Exactly(std::string_view utf8);

}  // namespace text

// A literal of the source (UTF-8) as the CP932 bytes the program works with: "ダウンロード成功"_sj.
std::string operator""_sj(const char* utf8, std::size_t length);
