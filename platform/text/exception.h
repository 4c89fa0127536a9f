// The exception class every layer raises: its message is a CP932 text shown to the user as it stands.
// Errors: the text functions take any input, one with no exact form giving nullopt or a stand-in character,
// and raise only on a system that lacks the CP932 converter (std::runtime_error, for the last handler alone).
#pragma once

#include <stdexcept>
#include <string>

namespace text {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // The CP932 message text.
  std::string Message() const { return message_; }
  // Adds what a handler did about the error to its message, for a handler that rethrows it with its own kind.
  void AppendToMessage(const std::string& more) { message_ += more; }

 private:
  std::string message_;
};

}  // namespace text
