// The exception class every layer raises: its message is a CP932 text shown to the user as it stands.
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
