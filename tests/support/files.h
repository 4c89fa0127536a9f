// Whole files as byte strings, for fixtures and checks.
#pragma once

#include <string>

namespace testing_support {

// Creates or truncates the file and writes the bytes.
void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it can't be read.
std::string ReadFile(const std::string& path);

}  // namespace testing_support
