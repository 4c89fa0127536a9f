// CP932 conversions on glibc iconv ("CP932" keeps the Windows extensions that "SHIFT_JIS" lacks).
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/text/sjis.h"
#include "utf8.h"

namespace text {

namespace {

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
