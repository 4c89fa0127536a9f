// The terminal takes and gives UTF-8 as it is.
#include <cstdio>

#include "platform/os/console.h"

namespace os {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void PrintOut(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

void PrintError(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }

}  // namespace os
