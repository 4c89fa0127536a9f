// Parameters of a program start split as Windows programs split their command line.
#pragma once

#include <string>
#include <vector>

namespace os {

// Splits at spaces and tabs outside double quotes. Double quotes group and are dropped; "" inside quotes is
// one literal quote; 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote;
// other backslashes stand for themselves. CP932 double-byte characters are taken whole.
std::vector<std::string> SplitParameters(const std::string& parameters);

}  // namespace os
