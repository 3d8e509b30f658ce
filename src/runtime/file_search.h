// The files that a DOS-style specification names on the host, as the DOS
// directory search finds them: everything up to the last "/" is the host
// directory (the current one when there is none), the rest a pattern of
// "?" and "*" matched against host names without regard to case. Only
// regular files are found; names beginning with a dot are hidden.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

struct FileEntry {
    std::string name;  // the host name, without its directory
    uint32_t size = 0;
    uint16_t date = 0;  // DOS packed date: (year - 1980) << 9 | month << 5 | day
    uint16_t time = 0;  // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
};

// In name order; empty when nothing matches or the directory cannot be read.
std::vector<FileEntry> find_files(const std::string& spec);

}  // namespace runtime
