// The interrupt-control pair and the clock-based waits of the library.
#pragma once

#include <cstdint>

namespace modem {

// Disables interrupts; returns 1 if they were enabled, else 0.
int int_disable();
// Enables interrupts, whatever the earlier state was.
void int_enable();

// Waits for n changes of the BIOS tick count word. The first tick may be
// partial, so the wait lasts between n - 1 and n ticks; 0 returns at once.
void tick_delay(uint16_t n);

// The seconds field (0-59) of the DOS time of day.
int dos_seconds();

}  // namespace modem
