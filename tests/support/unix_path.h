// Paths that cross between the tests and the Linux tools they run (isql-fb, openssl, zstd). Under Wine a Windows
// test names its files with drive letters, which Wine maps onto Linux folders; on Linux both sides agree.
#pragma once

#include <string>

namespace testing_support {

// The Linux path of a path the test program uses: "Z:\tmp\a" is "/tmp/a", and "C:\..." lies in the Wine prefix.
std::string ToUnixPath(const std::string& path);
// The path the test program uses for a Linux path: "/tmp/a" is "Z:\tmp\a" under Wine.
std::string FromUnixPath(const std::string& unixPath);

}  // namespace testing_support
