#pragma once
// Reading the program's small settings files so that no file can hang it: the
// open never blocks (a FIFO), only regular files are read (not /dev/zero, not a
// directory) and at most kSmallFileLimit bytes.
#include <string>

namespace platform {

inline constexpr std::size_t kSmallFileLimit = 64 * 1024;

struct SmallFile {
    bool missing = false;  // no such file: the caller's defaults apply
    bool ok = false;       // read in full into text
    std::string text;
    std::string reason;    // why it cannot be read, for the warning
};

SmallFile ReadSmallFile(const std::string& path);

}  // namespace platform
