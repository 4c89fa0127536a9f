// Text cuts and replacement, counted in bytes, and the time as the log and the archives name it.
#include "zelstart/engine/texts.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "platform/text/sjis.h"

int TextLength(const std::string& s) { return static_cast<int>(s.size()); }

std::string LeftText(const std::string& s, int n) {
  // Also makes the size_t cast below non-negative.
  if (n <= 0) return "";
  return s.substr(0, static_cast<std::size_t>(n));
}

std::string RightText(const std::string& s, int n) {
  if (n <= 0) return "";
  // A count at or beyond the length returns the whole text.
  if (static_cast<std::size_t>(n) >= s.size()) return s;
  return s.substr(s.size() - static_cast<std::size_t>(n));
}

std::string ReplaceAll(const std::string& s, const std::string& searched, const std::string& replacement) {
  std::string current = s;
  // Each search starts again from the beginning of the text already changed. If `replacement`
  // contained `searched`, the loop would never end.
  for (std::size_t at = text::FindText(current, searched); at != text::npos; at = text::FindText(current, searched)) {
    // `p` is the 1-based position of the match. Example: "ab:cd" with ":" at index 2 gives p 3;
    // the left part takes 2 bytes, "ab", and the right part takes 5 - 3 + 1 - 1 = 2 bytes, "cd".
    const int p = static_cast<int>(at) + 1;
    current = LeftText(current, p - 1) + replacement +
              RightText(current, TextLength(current) - p + 1 - TextLength(searched));
  }
  return current;
}

std::string BangToDoubleQuote(const std::string& sql) { return ReplaceAll(sql, "!", "\""); }

std::string DateTimeText(text::DateTime value) {
  const text::DateTimeParts p = text::DecodeDateTime(value);
  // Fields are zero-padded, so "2006/04/01 09:05:07" keeps a fixed width and StampOf can turn it
  // into a file-name part.
  return text::Format("%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string NowText() { return DateTimeText(text::Now()); }
