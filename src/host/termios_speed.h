// The termios speed constant nearest to a line speed in bits per second.
#pragma once

#include <termios.h>

#include <cstdint>

namespace host {

speed_t termios_speed(uint32_t bits_per_second);

}  // namespace host
