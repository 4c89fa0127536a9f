// Room on the disk for what is about to be written, looked at before anything is touched: a full disk is
// then told as such, instead of as an error from the middle of a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The message naming the folder and the megabytes needed and free, when the file system of `folder` has
// less than `needed` bytes free; nullopt when it has room, or when the system cannot tell.
std::optional<std::string> SpaceShortage(const std::string& folder, std::uint64_t needed);
