// The local program files as the download and ZelPublish see them: which names may be written, and a file's
// date-time and size in the form the distribution table stores them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/datetime.h"

// A name that stays inside the local folder: no folder part, root or drive under either path rule set, not
// "." or "..", no control bytes.
bool IsBareFileName(const std::string& name);

// The last-write time as local time, in even seconds. Raises os::FileError when it cannot be read.
text::DateTime GetFileDateTime(const std::string& path);
// Sets the last-write time, an odd second dropping to the even one below; false when the file cannot be
// opened or the year is outside 1980 to 2099.
bool SetFileDateTime(const std::string& path, text::DateTime value);
// The low 32 bits of the size.
std::int32_t GetFileSizeBytes(const std::string& path);

// Keeps the MD5 a download verified with the file it wrote, so that the next download need not read the file to
// learn it.
void TagFileMD5(const std::string& path, const std::string& md5);
// The MD5 of the file: its tag while the file is as it was written, else taken from its bytes. Raises
// os::FileError when the file has to be read and cannot be.
std::string LocalFileMD5(const std::string& path);
