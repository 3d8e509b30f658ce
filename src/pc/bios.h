// The BIOS ROM: the lone IRET, the default hardware-interrupt handler, the
// clock interrupt 08h and the system services of interrupt 15h.
#pragma once

#include <cstdint>

#include "pc/config.h"
#include "pc/memory.h"

namespace pc {

class Machine;

namespace bios {

// Lays out the ROM, the vector table and the BIOS data area.
void install(Machine& m);

// Counts n clock ticks in the BIOS data area: the tick dword, wrapping at
// midnight and setting the midnight flag when it does. Interrupt 08h counts
// each tick so; the clock's rest is counted so when it ends.
void count_ticks(Memory& mem, uint64_t n);

// The system-configuration table that int 15h C0h returns.
struct ConfigTable {
    static constexpr uint8_t kFeature1Mca = 0x02;
};

}  // namespace bios
}  // namespace pc
