// What os.h offers on top of the systems' own parts, written once for both.
#include "platform/os/os.h"

namespace os {

std::string ReadWholeFile(const std::string& path) {
  InputFile file(path);
  std::string bytes(file.Size(), '\0');
  std::size_t filled = 0;
  while (std::size_t read = file.Read(bytes.data() + filled, bytes.size() - filled)) filled += read;
  bytes.resize(filled);
  return bytes;
}

}  // namespace os
