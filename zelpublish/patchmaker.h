// Making a patch: one zstd frame that makes a file from the bytes of the file it applies to, as ZelStart applies it.
#pragma once

#include <cstdint>
#include <string>

namespace publish {

// What a patch is made for: the fewest bytes for the workstations that take it, or the publisher's time.
enum class PatchGoal { FewestBytes, Speed };

// Writes into `patch` (created or emptied) one zstd frame, made for `goal`, that makes the file `target` from the
// file `base`, whose bytes are the frame's prefix; with an empty `base`, the whole file compressed. Both files are
// mapped, not read into memory. The frame carries the size of `target` and a window that reaches across both files.
// Returns the frame's bytes. Raises os::FileError when a file cannot be read or written, text::Exception naming
// `target` when zstd fails.
std::uint64_t MakePatch(const std::string& base, const std::string& target, const std::string& patch,
                        PatchGoal goal);

}  // namespace publish
