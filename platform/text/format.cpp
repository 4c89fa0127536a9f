/*
 * Formats in two passes: vsnprintf first measures the text, then writes it through a va_copy of
 * the arguments, because the first pass consumed them; a negative length gives an empty string.
 */
#include "platform/text/format.h"

#include <cstdarg>
#include <cstdio>

namespace text {

std::string FormatRaw(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, again);
  va_end(again);
  return out;
}

}  // namespace text
