// The BIOS ROM: the lone IRET, the default hardware-interrupt handler, the
// clock interrupt 08h and the system services of interrupt 15h.
#pragma once

#include "pc/config.h"

namespace pc {

class Machine;

namespace bios {

// Lays out the ROM, the vector table and the BIOS data area.
void install(Machine& m);

// The system-configuration table that int 15h C0h returns.
struct ConfigTable {
    static constexpr uint8_t kFeature1Mca = 0x02;
};

}  // namespace bios
}  // namespace pc
