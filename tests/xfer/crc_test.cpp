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

}  // namespace
