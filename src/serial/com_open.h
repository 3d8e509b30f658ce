// Opening and closing the standard ports COM1-COM8, directly on the UART or
// in BIOS mode, and the tables of their base addresses and lines.
#pragma once

#include <cstdint>
#include <optional>

#include "serial/port_block.h"

namespace serial {

// Open options
constexpr uint16_t OPT_KEEP_DTR = 0x0001;
constexpr uint16_t OPT_KEEP_RTS = 0x0002;
constexpr uint16_t OPT_BIOS = 0x0004;

// Close flags
constexpr uint16_t CLOSE_DTR_ON = 0x0001;
constexpr uint16_t CLOSE_RTS_ON = 0x0002;
constexpr uint16_t CLOSE_DTR_OFF = 0x0004;
constexpr uint16_t CLOSE_RTS_OFF = 0x0008;
constexpr uint16_t CLOSE_KEEP_MEMORY = 0x0010;
constexpr uint16_t CLOSE_NO_RESTORE = 0x0020;

// The speed a BIOS-mode port is opened at, kept in its block's io_base.
constexpr uint16_t kBiosOpenSpeed = 2400;

// The port defaults: the base address table and the line table.
enum class ComTable : uint16_t { Base = 0, Irq = 1 };
// The entry's value, or nothing for an index outside 0-7.
std::optional<uint16_t> com_table_get(ComTable table, uint16_t index);
// Replaces an entry (an index outside 0-7 changes nothing); the next open
// of that port uses it.
void com_table_set(ComTable table, uint16_t index, uint16_t value);

// The saved modem control byte as the close flags edit it: the OFF bits
// first, so ON wins where both name a line.
uint8_t close_edit_mcr(uint8_t mcr, uint16_t close_flags);

// The chain of standard ports on one slot, as the slot's service routine.
int chain_slot_service(void* head);

// Where an interrupt-driven port sits.
struct PortPlace {
    uint16_t port;
    uint16_t slot;
    uint16_t base;
    uint16_t irq;
    bool mca;
};
// The block of an interrupt-driven port with its two queues, filled as
// every kind of open fills it; null with the status set when a queue size
// is 0 (PXCINVALIDPARAMETER) or memory runs out (PXCNOMEMORY), and then
// nothing is left allocated.
PortControlBlock* port_open_block(const PortPlace& place, uint32_t rx_size, uint32_t tx_size,
                                  int16_t* status);
// Frees the transmit buffer, the receive buffer and the block.
void port_free_block(PortControlBlock* block);

}  // namespace serial
