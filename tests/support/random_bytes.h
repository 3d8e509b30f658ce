// Reproducible test data: n bytes from a seeded generator.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

inline std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

}  // namespace testsupport
