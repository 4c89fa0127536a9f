// The bytes of an INI file on disk: read whole, replaced whole. Paths are CP932.
#pragma once

#include <optional>
#include <string>

namespace ini {

// The file's bytes; empty when it is missing or cannot be read.
std::string ReadFileBytes(const std::string& path);
// The file's bytes, empty when it is missing; nullopt when it exists but cannot be read.
std::optional<std::string> ReadFileBytesUnlessUnreadable(const std::string& path);
// The file's bytes before a change; empty when it is missing. Raises WriteError when it exists but cannot be
// read, so that a write never drops what it could not see.
std::string ReadFileBytesForUpdate(const std::string& path);
// Puts `bytes` in place of the file's contents in one step (a crash leaves the old or the new file, never a
// part of one; once it has returned, a power cut leaves the new one), keeping the permission bits of an
// existing file; a new file is readable by its owner only. Raises WriteError on failure.
void ReplaceFileBytes(const std::string& path, const std::string& bytes);

}  // namespace ini
