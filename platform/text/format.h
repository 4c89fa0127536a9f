// printf-style formatting of CP932 texts: "%s" takes a std::string or a C string, "%d" an int, "%02X" a byte.
#pragma once

#include <string>
#include <type_traits>

namespace text {

std::string FormatRaw(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));

namespace detail {
inline const char* Arg(const std::string& s) { return s.c_str(); }
template <class T>
T Arg(T value) requires std::is_arithmetic_v<T> || std::is_pointer_v<T> { return value; }
}  // namespace detail

template <class... Args>
std::string Format(const std::string& pattern, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return FormatRaw(pattern.c_str(), detail::Arg(args)...);
#pragma GCC diagnostic pop
}

}  // namespace text
