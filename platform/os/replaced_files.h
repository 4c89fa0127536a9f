// The names of files that ReplaceFile renamed aside, shared by the systems' sources; private to platform/os.
#pragma once

#include <string>

namespace os {

// The name in the folder of `path` that a replaced file in use is renamed to: "<path>.<process id>.zelold", or
// "<path>.<process id>-<attempt>.zelold" for a later attempt when that name is taken.
std::string ReplacedFileName(const std::string& path, int attempt);

}  // namespace os
