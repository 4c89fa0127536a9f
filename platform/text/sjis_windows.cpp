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

struct Converted {
  std::string text;
  bool exact = true;  // no character was replaced
};

// UTF-16 -> CP932, each character CP932 cannot hold replaced by "?".
Converted EncodeCp932(std::wstring_view wide) {
  Converted out;
  if (wide.empty()) return out;
  const int size = static_cast<int>(wide.size());
  BOOL replaced = FALSE;
  const int length = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, "?", &replaced);
  out.text.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.text.data(), length, "?", &replaced);
  out.exact = !replaced;
  return out;
}

std::string EncodeUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// UTF-8 -> CP932; a broken UTF-8 sequence becomes "?" as a character CP932 cannot hold does.
Converted Utf8ToCp932(std::string_view utf8) {
  if (std::optional<std::wstring> wide = Decode(CP_UTF8, utf8)) return EncodeCp932(*wide);
  Converted out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = Utf8CharacterLength(utf8.substr(i));
    if (std::optional<std::wstring> wide = Decode(CP_UTF8, utf8.substr(i, length))) {
      Converted character = EncodeCp932(*wide);
      out.text += character.text;
      out.exact = out.exact && character.exact;
    } else {
      out.text += '?';
      out.exact = false;
    }
    i += length;
  }
  return out;
}

}  // namespace

std::wstring ToWide(std::string_view cp932) {
  if (std::optional<std::wstring> wide = Decode(kCp932, cp932)) return *wide;
  // Character by character, so that only the undefined ones are lost.
  std::wstring out;
  for (std::size_t i = 0; i < cp932.size();) {
    const bool pair = IsLeadByte(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size();
    const std::size_t length = pair ? 2 : 1;
    const std::optional<std::wstring> character = Decode(kCp932, cp932.substr(i, length));
    out += character ? *character : std::wstring(1, L'\xFFFD');
    i += length;
  }
  return out;
}

std::string FromWide(std::wstring_view wide) { return EncodeCp932(wide).text; }

std::string ToUtf8(std::string_view cp932) { return EncodeUtf8(ToWide(cp932)); }

std::string FromUtf8(std::string_view utf8) { return Utf8ToCp932(utf8).text; }

std::optional<std::string> FromUtf8Exactly(std::string_view utf8) {
  Converted converted = Utf8ToCp932(utf8);
  if (!converted.exact) return std::nullopt;
  return converted.text;
}

}  // namespace text
