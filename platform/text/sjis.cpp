// CP932 byte strings on glibc iconv ("CP932" keeps the Windows extensions that "SHIFT_JIS" lacks).
#include "platform/text/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace text {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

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

namespace {

// Bytes of the UTF-8 character at the start of `s`: a well-formed character that CP932 cannot hold goes
// as one, as does a character cut off at the end; a broken sequence loses only its first byte.
std::size_t Utf8CharacterLength(std::string_view s) {
  auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > s.size()) length = s.size();  // cut off at the end: the rest goes as one
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return length;
}

struct Converted {
  std::string text;
  bool exact = true;  // no input sequence was rejected
};

// Converts with iconv; an input sequence it rejects is skipped and `substitute` written in its place.
Converted Convert(const char* to, const char* from, std::string_view in, std::string_view substitute,
                  std::size_t skipOnError) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  Converted out;
  out.text.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.text.append(buffer, dst - buffer);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or an incomplete sequence at the end: replace one unit and go on.
      out.text.append(substitute);
      out.exact = false;
      std::size_t skip = skipOnError;
      if (from[0] == 'U') skip = Utf8CharacterLength({src, srcLeft});
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ToUtf8(std::string_view cp932) { return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", 1).text; }

std::string FromUtf8(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, "?", 1).text; }

std::optional<std::string> FromUtf8Exactly(std::string_view utf8) {
  Converted converted = Convert("CP932", "UTF-8", utf8, "?", 1);
  if (!converted.exact) return std::nullopt;
  return converted.text;
}

}  // namespace text

std::string operator""_sj(const char* utf8, std::size_t length) { return text::FromUtf8({utf8, length}); }
