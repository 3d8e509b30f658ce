// The record through which an interrupt slot serves a multi-port board, and
// the parts of opening and closing a board port that the AST and DigiBoard
// share.
//
// A board's UARTs share one interrupt line, and the board's status register
// says which of them wants service; the record maps the board's positions to
// the open ports, so the slot's service routine reads the status register
// instead of walking a chain. A slot serves either a chain of standard ports
// or one board's record, never both.
#pragma once

#include <cstdint>

#include "serial/irq_slots.h"
#include "serial/port_block.h"

namespace serial {

constexpr int kBoardPositions = 16;

struct BoardRecord {
    uint16_t id = 0;           // DigiBoard: the adapter id (0 on ISA); AST: 1
    uint16_t status_port = 0;  // the board's interrupt status register
    // AST: the re-arm port; DigiBoard: the mask of the ISA status value.
    uint16_t aux = 0;
    PortControlBlock* ports[kBoardPositions] = {};
};

// Where one board port sits.
struct BoardPortPlace {
    uint16_t port;
    uint16_t base;
    uint16_t irq;
    uint16_t status_port;
    uint16_t index;  // its position on the board
    uint16_t id;
    uint16_t aux;  // the record's aux when this port starts the slot
};

// How a kind of board serves its slots.
struct BoardKind {
    SlotService service;
    uint16_t enable_mode;  // uart_enable_ints mode of its UARTs
    // With interrupts off, when a port joins a live slot; `count` is the
    // slot's count with the new port.
    void (*joined)(BoardRecord& record, uint16_t count, uint16_t index);
    // When a port starts a slot, before the interrupt is hooked.
    void (*started)(const BoardRecord& record);
};

// The open of a port that the tables place: from the probe of its UART
// (PXCNOUARTPRESENT) on, the choice of its slot, the record of a new slot,
// the block, the record's entry, the hook and the UART's interrupts; then
// DTR and RTS unless the options keep them. A line whose slot serves
// standard ports or another board is refused with PXCNOINTAVAILABLE.
// `status` may be null.
PortControlBlock* board_open(const BoardKind& kind, const BoardPortPlace& place, uint32_t rx_size,
                             uint32_t tx_size, uint16_t options, int16_t* status);
// Null, with the status (when there is a place for it) set to `code`.
PortControlBlock* board_refuse(int16_t code, int16_t* status);
// Takes the block at `index` out of its slot's record, unhooking the
// interrupt and freeing the record with the slot's last port.
void board_close(PortControlBlock* block, uint16_t close_flags, uint16_t index);

// The loop of the slot services that read a bit per position: runs
// `service` on the port of the lowest position that `wanting` (a fresh
// status read each time, bit i for position i) names, until none is named.
// A position is looked at again within one call only while its port finds
// something to do, and a call makes at most kBoardServicePasses passes, so
// a status bit that stays set (a position with no open port, a UART that
// keeps a cause) cannot hold the interrupt service; a cause still pending
// keeps the line up, and the slot is entered again after the end of
// interrupt. 1 if a port had a cause.
int board_serve(const BoardRecord& record, uint32_t (*wanting)(const BoardRecord&),
                int (*service)(PortControlBlock&));
constexpr int kBoardServicePasses = 4 * kBoardPositions;

}  // namespace serial
