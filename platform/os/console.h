// A command-line program's arguments and standard streams in UTF-8, the text of Linux terminals, on every platform.
// Errors: none are raised; what a closed stream cannot take is lost, as with printf.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// The arguments after the program's name. Windows hands a program its arguments in UTF-16, of which the
// byte strings of `argv` keep only what the system's code page holds.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes to standard output or standard error. A Windows console is given the characters themselves, whatever
// its code page; a file or a pipe takes the UTF-8 bytes.
void PrintOut(std::string_view utf8);
void PrintError(std::string_view utf8);

}  // namespace os
