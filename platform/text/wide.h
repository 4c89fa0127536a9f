// CP932 texts as the UTF-16 of Windows' wide-character calls: the edge where the Windows sources meet the system.
#pragma once

#include <string>
#include <string_view>

namespace text {

// CP932 -> UTF-16. A byte sequence that CP932 does not define becomes U+FFFD.
std::wstring ToWide(std::string_view cp932);
// UTF-16 -> CP932. A character that CP932 cannot hold becomes "?"; Windows' nearest look-alikes are not used.
std::string FromWide(std::wstring_view wide);

}  // namespace text
