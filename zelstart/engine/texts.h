// Byte-counted text cuts, the "!" convention of SQL texts and the current time as text: the vocabulary the
// engines and the windows share.
#pragma once

#include <string>

#include "platform/text/datetime.h"

// Byte counts and byte cuts: a double-byte character counts two and may be cut in half. n <= 0 gives "",
// n beyond the length the whole text.
int TextLength(const std::string& s);
std::string LeftText(const std::string& s, int n);
std::string RightText(const std::string& s, int n);

// Replaces every occurrence (double-byte-aware search), each pass from the start, so occurrences that a
// replacement forms with its neighbours are replaced too. `replacement` must not contain `searched`.
std::string ReplaceAll(const std::string& s, const std::string& searched, const std::string& replacement);
// The SQL texts write "!" where the server is to receive a double quote.
std::string BangToDoubleQuote(const std::string& sql);

// A date-time as "yyyy/mm/dd hh:nn:ss", and the current local time so.
std::string DateTimeText(text::DateTime value);
std::string NowText();
