// CP932 conversions on Windows' own code page 932, as a Windows program of its own: no best-fit look-alikes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/text/sjis.h"
#include "platform/text/wide.h"
#include "utf8.h"

namespace text {

namespace {

constexpr UINT kCp932 = 932;

// The UTF-16 of `bytes` in `codePage`, or nothing when a sequence is not defined there.
std::optional<std::wstring> Decode(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
  return wide;
}

std::string EncodeUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// UTF-8 -> CP932, each character that is broken or has no CP932 code given as one "?"; `exact` tells whether any was.
std::string Utf8ToCp932(std::string_view utf8, bool& exact) {
  if (std::optional<std::wstring> wide = Decode(CP_UTF8, utf8)) {
    if (std::optional<std::string> cp932 = FromWideExactly(*wide)) {
      exact = true;
      return *cp932;
    }
  }
  exact = false;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = Utf8CharacterLength(utf8.substr(i));
    const std::optional<std::wstring> wide = Decode(CP_UTF8, utf8.substr(i, length));
    const std::optional<std::string> character = wide ? FromWideExactly(*wide) : std::nullopt;
    out += character ? *character : "?";
    i += length;
  }
  return out;
}

}  // namespace

std::optional<std::wstring> ToWideExactly(std::string_view cp932) { return Decode(kCp932, cp932); }

std::optional<std::string> FromWideExactly(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int length = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                         &defaulted);
  if (length <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string FromWide(std::wstring_view wide) {
  if (std::optional<std::string> exact = FromWideExactly(wide)) return *exact;
  // Character by character, a surrogate pair as one.
  std::string out;
  for (std::size_t i = 0; i < wide.size();) {
    const bool pair = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]);
    const std::size_t length = pair ? 2 : 1;
    out += FromWideExactly(wide.substr(i, length)).value_or("?");
    i += length;
  }
  return out;
}

std::string ToUtf8(std::string_view cp932) {
  if (std::optional<std::wstring> wide = ToWideExactly(cp932)) return EncodeUtf8(*wide);
  // Character by character: an undefined sequence loses its first byte to U+FFFD, and the rest is read again.
  std::wstring wide;
  for (std::size_t i = 0; i < cp932.size();) {
    const bool pair = IsLeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size();
    if (pair) {
      if (std::optional<std::wstring> character = ToWideExactly(cp932.substr(i, 2))) {
        wide += *character;
        i += 2;
        continue;
      }
    }
    wide += ToWideExactly(cp932.substr(i, 1)).value_or(std::wstring(1, L'\xFFFD'));
    ++i;
  }
  return EncodeUtf8(wide);
}

std::string FromUtf8(std::string_view utf8) {
  bool exact = true;
  return Utf8ToCp932(utf8, exact);
}

std::optional<std::string> FromUtf8Exactly(std::string_view utf8) {
  bool exact = true;
  std::string cp932 = Utf8ToCp932(utf8, exact);
  if (!exact) return std::nullopt;
  return cp932;
}

}  // namespace text
