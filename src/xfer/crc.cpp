/*
 * Computes the check values of the transfer protocols: a plain byte sum and two table-driven CRCs.
 * The tables are constants built at compile time, so no set-up call is needed and calls share no
 * changing state. Both update functions take eight bytes per step and finish the rest singly, so
 * data may be fed in pieces of any length with the same result.
 */
#include "xfer/crc.h"

#include <array>

namespace xfer {

namespace {

// Tables for eight bytes at a time: row k gives the CRC of a byte followed
// by k zero bytes, so eight lookups replace eight dependent byte steps.
template <typename T>
using Tables = std::array<std::array<T, 256>, 8>;

constexpr Tables<uint16_t> make_crc16_tables() {
    Tables<uint16_t> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts at the top because this CRC shifts left. For i = 1, seven shifts give
        // 8000h and the eighth brings in the polynomial, so t[0][1] is 1021h.
        uint16_t c = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        t[0][i] = c;
    }
    // Each row needs the one before it complete: t[1][1] is 2100h ^ t[0][10h] = 2100h ^ 1231h =
    // 3331h.
    for (size_t k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = uint16_t(t[k - 1][i] << 8 ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr Tables<uint32_t> make_crc32_tables() {
    Tables<uint32_t> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[k - 1][i] >> 8 ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables<uint16_t> kCrc16 = make_crc16_tables();
constexpr Tables<uint32_t> kCrc32 = make_crc32_tables();

}  // namespace

uint8_t block_checksum(const uint8_t* data, size_t n) {
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + data[i]);
    return sum;
}

uint16_t block_crc16(const uint8_t* data, size_t n) {
    return crc16_update(0, data, n);
}

uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t n) {
    const auto& t = kCrc16;
    for (; n >= 8; n -= 8, data += 8) {
        // The old CRC reaches only into the first two bytes. data[0] has seven bytes after it,
        // hence row 7; data[7] has none, hence row 0.
        crc =
            uint16_t(t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^
                     t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    }
    for (; n; --n) crc = uint16_t(t[0][(crc >> 8) ^ *data++] ^ (crc << 8));
    return crc;
}

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t n) {
    const auto& t = kCrc32;
    for (; n >= 8; n -= 8, data += 8) {
        // Here the old CRC covers four bytes. Building the word by shifts keeps the result the
        // same on a host of either byte order.
        const uint32_t low = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                    uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; n; --n) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace xfer
