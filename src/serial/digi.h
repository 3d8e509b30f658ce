// DigiBoard ports 0-31: ISA boards, and Micro Channel adapters found by
// their POS registers at the first open.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace serial {

// As com_open: the block, or null with the status set (PXCINVALIDPORT,
// PXCNOUARTPRESENT, PXCNOINTAVAILABLE, PXCINVALIDPARAMETER for a queue of
// no bytes, PXCNOMEMORY, in the order tested). Every DigiBoard port has a
// line, and board ports have no BIOS mode: OPT_BIOS is ignored.
PortControlBlock* digi_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                            int16_t* status);
void digi_close(PortControlBlock* block, uint16_t close_flags);

// Slot services. An ISA board's status register names one port per read
// (FFh: none), so its service serves one port per interrupt; the Micro
// Channel adapters' registers have a bit per port, 8 or 16 of them. 1 if a
// port had a cause.
int digi_isa_service(void* record);
int digi_mca8_service(void* record);
int digi_mca16_service(void* record);

// Micro Channel POS registers of the adapter in slot `selector` (0-6), read
// in set-up; 0 where the BIOS has no POS service.
uint8_t pos_read(uint16_t reg, uint16_t selector);
// POS registers 0 and 1, the adapter id.
uint16_t pos_read_id(uint16_t selector);

// Fills the DigiBoard tables from the adapters in slots 0-6, in slot order;
// entries that no adapter fills keep what they had.
void digi_scan_adapters();

}  // namespace serial
