// UTF-8 texts of the tests as the UTF-16 of Windows' wide-character calls, and back (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace testing_support
