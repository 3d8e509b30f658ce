// The AST 4-port board: ports 0-3 on line 3 and 4-7 on line 4, each four
// sharing a status register and a re-arm port.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace serial {

constexpr int kAstPorts = 8;

// As com_open: the block, or null with the status set (PXCINVALIDPORT,
// PXCNOUARTPRESENT, PXCNOINTAVAILABLE, PXCINVALIDPARAMETER for a queue of
// no bytes, PXCNOMEMORY, in the order tested). Every AST port has a line,
// and board ports have no BIOS mode: OPT_BIOS is ignored.
PortControlBlock* ast_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                           int16_t* status);
void ast_close(PortControlBlock* block, uint16_t close_flags);

// The slot service of an AST board: serves each port whose status bit is
// clear, then re-arms the board. 1 if a port had a cause.
int ast_service(void* record);

}  // namespace serial
