/*
 * Walks the text once, building each parameter in `current`. A parameter is pushed at an unquoted
 * blank or at the end. `quoted` flips at each quote that is not doubled.
 */
#include "platform/os/command_line.h"

#include "platform/text/sjis.h"

namespace os {

std::vector<std::string> SplitParameters(const std::string& s) {
  std::vector<std::string> out;
  std::string current;
  // `started` lets `""` give an empty parameter, while a run of blanks gives none.
  bool started = false, quoted = false;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    // A lead byte is taken with its trail byte, so a trail byte 0x5C is not read as a backslash.
    if (text::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < s.size()) {
      current.append(s, i, 2);
      started = true;
      i += 2;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (started) out.push_back(std::move(current));
      current.clear();
      started = false;
      ++i;
    } else if (c == '\\') {
      std::size_t end = s.find_first_not_of('\\', i);
      if (end == std::string::npos) end = s.size();
      std::size_t run = end - i;
      bool beforeQuote = end < s.size() && s[end] == '"';
      // Example: three backslashes then a quote give one backslash plus a literal quote. Two give
      // one backslash, and the quote then groups.
      current.append(beforeQuote ? run / 2 : run, '\\');
      i += run;
      if (beforeQuote && run % 2 == 1) {
        current += '"';
        ++i;
      }
      started = true;
    } else if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      started = true;
    } else {
      current += c;
      started = true;
      ++i;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

}  // namespace os
