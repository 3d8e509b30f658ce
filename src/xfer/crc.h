// The two block checks of the XMODEM family.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

// Sum of the bytes modulo 256.
uint8_t block_checksum(const uint8_t* data, size_t n);
// CRC-16/XMODEM: polynomial 1021h, initial value 0, most significant bit
// first, no final exclusive-or; computed with a 256-entry table.
uint16_t block_crc16(const uint8_t* data, size_t n);

}  // namespace xfer
