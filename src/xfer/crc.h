// The block checks of the XMODEM family and the CRC-32 of ZMODEM.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

// Sum of the bytes modulo 256.
uint8_t block_checksum(const uint8_t* data, size_t n);
// CRC-16/XMODEM: polynomial 1021h, initial value 0, most significant bit
// first, no final exclusive-or; computed eight bytes at a time from tables.
uint16_t block_crc16(const uint8_t* data, size_t n);
// The same CRC carried on from `crc` over n more bytes.
uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t n);
// CRC-32 as ZMODEM and Ethernet use it: reflected polynomial EDB88320h,
// carried on from `crc` over n more bytes, without the initial value or the
// final inversion (a whole check is ~crc32_update(~0u, data, n)).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t n);

}  // namespace xfer
