// The FileErrors of the systems' sources, worded once; private to platform/os.
#pragma once

#include <string>

#include "platform/os/os.h"

namespace os {

// Each names the file and ends with `reason`, the system's own words, which Reason() keeps apart.
FileError CannotOpen(const std::string& path, const std::string& reason);
FileError CannotRead(const std::string& path, const std::string& reason);
FileError CannotCreate(const std::string& path, const std::string& reason);
FileError CannotLock(const std::string& path, const std::string& reason);
FileError CannotWrite(const std::string& path, const std::string& reason);
// The reason given for a file another process holds, which the system words as a mere refusal.
std::string InUseReason();

}  // namespace os
