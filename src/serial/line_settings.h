// The speed table of the line settings.
#pragma once

#include <cstdint>
#include <optional>

namespace serial {

constexpr uint16_t kNoBiosCode = 0xFFFF;

struct SpeedRow {
    uint32_t speed;
    uint16_t divisor;    // for the PC's 1.8432 MHz UART clock
    uint16_t bios_code;  // speed field of int 14h AH=00h, or kNoBiosCode
    uint16_t ext_code;   // speed value of int 14h AH=04h, or kNoBiosCode
};

// The row of an exact speed, or nothing.
std::optional<SpeedRow> speed_by_rate(uint32_t speed);
// The row of a divisor, or nothing.
std::optional<SpeedRow> speed_by_divisor(uint16_t divisor);

}  // namespace serial
