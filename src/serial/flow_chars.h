// Sending XON and XOFF to the remote outside the transmit queue.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace serial {

// Sends the flow character of `pending` (FL_XON_PENDING or FL_XOFF_PENDING)
// on an idle transmitter: at once when the transmit holding register is
// empty, otherwise it is left pending for the transmitter-empty interrupt
// that the busy register will raise. Runs with interrupts disabled.
void send_flow_char(PortControlBlock& b, uint16_t pending);

}  // namespace serial
