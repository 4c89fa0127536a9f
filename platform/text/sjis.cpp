// CP932 byte strings: what needs no conversion; each platform converts in a source of its own.
#include "platform/text/sjis.h"

#include "utf8.h"

namespace text {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Walks from the start in whole characters, because the role of a byte depends on every byte
// before it. A lead byte at the very end stands alone, and an index past the end gives false.
bool IsTrailAt(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  while (i < index && i < s.size()) {
    if (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      if (i + 1 == index) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

std::size_t FindText(std::string_view s, std::string_view searched) {
  if (s.empty() || searched.empty()) return npos;
  // Steps one whole character at a time, so a match can only begin at the first byte of a
  // character.
  for (std::size_t i = 0; i + searched.size() <= s.size();) {
    if (s.compare(i, searched.size(), searched) == 0) return i;
    bool lead = IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size();
    i += lead ? 2 : 1;
  }
  return npos;
}

std::size_t LastDelimiter(std::string_view s, std::string_view delimiters) {
  std::size_t found = npos;
  for (std::size_t i = 0; i < s.size();) {
    if (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    // Each later match overwrites `found`, so the last one wins.
    if (delimiters.find(s[i]) != std::string_view::npos) found = i;
    ++i;
  }
  return found;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size();) {
    auto c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c) && i + 1 < out.size()) {
      i += 2;
      continue;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    ++i;
  }
  return out;
}

// Expects a non-empty `s`. A missing continuation byte makes the length 1, so a broken sequence is
// consumed one byte at a time: "\xE3\x41" gives 1.
std::size_t Utf8CharacterLength(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > s.size()) length = s.size();  // cut off at the end: the rest goes as one
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace text

// Goes through FromUtf8, so a character that CP932 cannot hold becomes "?" instead of failing.
std::string operator""_sj(const char* utf8, std::size_t length) { return text::FromUtf8({utf8, length}); }
