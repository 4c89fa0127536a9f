// Wine's default drives: Z: is the Linux root, C: the prefix's drive_c.
#include "tests/support/unix_path.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

#ifdef _WIN32

namespace {

std::string WithSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

std::string ToUnixPath(const std::string& path) {
  // A drive path needs a letter, a colon and a separator; anything else, such as "C:" alone, only
  // has its backslashes turned.
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  if (!drive) return WithSlashes(path);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  // substr(2) keeps the leading separator, so "z:\tmp\a" gives "/tmp/a".
  if (letter == 'Z') return WithSlashes(path.substr(2));
  const char* prefix = std::getenv("WINEPREFIX");
  // Only Z: and, with WINEPREFIX set, C: are mapped; any other drive throws.
  if (letter != 'C' || !prefix) throw std::runtime_error("no Linux path for " + path);
  return std::string(prefix) + "/drive_c" + WithSlashes(path.substr(2));
}

std::string FromUnixPath(const std::string& unixPath) {
  // A Linux path starts with '/', so "/tmp/a" becomes "Z:\tmp\a".
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

#else

std::string ToUnixPath(const std::string& path) { return path; }
std::string FromUnixPath(const std::string& unixPath) { return unixPath; }

#endif

}  // namespace testing_support
