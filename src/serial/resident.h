// The driver's resident part on the machine it runs on: the interrupt slot
// table with its entry routines, the standard ports' address and line
// tables and the DigiBoard tables. It is laid down on the machine at first use and lives as long as
// that machine runs, as a loaded driver stays in memory.
#pragma once

#include <cstdint>

#include "serial/digi_tables.h"
#include "serial/irq_slots.h"

namespace serial {

constexpr int kStandardPorts = 8;

struct Resident {
    IrqSlot slots[kIrqSlots];
    uint16_t com_base[kStandardPorts];
    uint16_t com_irq[kStandardPorts];
    DigiTables digi;
};

// The current machine's resident part.
Resident& resident();

// Lays the ten entry routines into the machine's code area for the slots.
void install_entry_routines(Resident& r);

}  // namespace serial
