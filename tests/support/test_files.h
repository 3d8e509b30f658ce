// Files for the transfer tests: random contents, whole-file reads and
// writes, and names quoted for the shell (support/command.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/random_bytes.h"

namespace testsupport {

// random_bytes() as a byte vector.
inline std::vector<uint8_t> random_data(size_t n, uint32_t seed) {
    const std::string s = random_bytes(n, seed);
    return {s.begin(), s.end()};
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace testsupport
