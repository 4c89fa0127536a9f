// The exception class every layer raises: its message is a CP932 text shown to the user as it stands.
// Errors: the text functions take any input, one with no exact form giving nullopt or a stand-in character,
// and raise only on a system that lacks the CP932 converter (std::runtime_error, for the last handler alone).
#pragma once

#include <stdexcept>
#include <string>

namespace text {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The CP932 message text.
  std::string Message() const { return what(); }
};

}  // namespace text
