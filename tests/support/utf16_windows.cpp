/*
 * Converts between UTF-8 and UTF-16 through the Win32 calls, each in two passes: the first, with
 * no buffer, returns the length needed, and the second fills a string of exactly that size.
 */
#include "tests/support/utf16.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace testing_support {

std::wstring WideFromUtf8(std::string_view utf8) {
  // An empty input returns at once, because both calls treat a zero input length as a failure.
  if (utf8.empty()) return {};
  // The input length is passed explicitly, so no terminating null is counted or written.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace testing_support
