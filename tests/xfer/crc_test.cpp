#include "xfer/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace xfer;

TEST(BlockCheck, KnownValues) {
    std::vector<uint8_t> zeros(128, 0), ones(128, 0xFF);
    EXPECT_EQ(block_crc16(nullptr, 0), 0);
    EXPECT_EQ(block_crc16(zeros.data(), zeros.size()), 0);
    EXPECT_EQ(block_checksum(ones.data(), ones.size()), 0x80);
    // The standard check value of CRC-16/XMODEM.
    const char* digits = "123456789";
    EXPECT_EQ(block_crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
    EXPECT_EQ(block_checksum(reinterpret_cast<const uint8_t*>(digits), 9), 0xDD);
}

TEST(BlockCheck, CrcOfDataFollowedByItsCrcIsZero) {
    std::vector<uint8_t> b(130);
    for (size_t i = 0; i < 128; ++i) b[i] = uint8_t(i * 37 + 11);
    uint16_t crc = block_crc16(b.data(), 128);
    b[128] = uint8_t(crc >> 8);
    b[129] = uint8_t(crc);
    EXPECT_EQ(block_crc16(b.data(), 130), 0);
}

TEST(BlockCheck, Crc32StandardCheckValueAndResidue) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(~crc32_update(~0u, digits, 9), 0xCBF43926u);
    // Carried on in two pieces it is the same.
    EXPECT_EQ(~crc32_update(crc32_update(~0u, digits, 4), digits + 4, 5), 0xCBF43926u);
    // Data followed by its check, low byte first, leaves the fixed residue.
    uint8_t b[13];
    std::memcpy(b, digits, 9);
    uint32_t crc = ~crc32_update(~0u, digits, 9);
    for (int i = 0; i < 4; ++i) b[9 + i] = uint8_t(crc >> (8 * i));
    EXPECT_EQ(crc32_update(~0u, b, 13), 0xDEBB20E3u);
}

// The eight-bytes-at-a-time path against the CRC taken a bit at a time, for
// every length around its steps and every way of cutting the data in two.
TEST(BlockCheck, CrcsOfEveryLengthAndSplitMatchTheBitwiseDefinition) {
    auto crc16_bits = [](const uint8_t* d, size_t n) {
        uint16_t c = 0;
        for (size_t i = 0; i < n; ++i) {
            c ^= uint16_t(d[i] << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        }
        return c;
    };
    auto crc32_bits = [](const uint8_t* d, size_t n) {
        uint32_t c = ~0u;
        for (size_t i = 0; i < n; ++i) {
            c ^= d[i];
            for (int b = 0; b < 8; ++b) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        return ~c;
    };
    std::vector<uint8_t> d(1031);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 151 + (i >> 3) * 7 + 3);
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 128, 1024, 1031}) {
        EXPECT_EQ(block_crc16(d.data(), n), crc16_bits(d.data(), n)) << n;
        EXPECT_EQ(~crc32_update(~0u, d.data(), n), crc32_bits(d.data(), n)) << n;
    }
    for (size_t cut = 0; cut <= 40; ++cut) {
        const uint8_t* p = d.data();
        EXPECT_EQ(crc16_update(crc16_update(0, p, cut), p + cut, 40 - cut), crc16_bits(p, 40))
            << cut;
        EXPECT_EQ(~crc32_update(crc32_update(~0u, p, cut), p + cut, 40 - cut), crc32_bits(p, 40))
            << cut;
    }
}

}  // namespace
