// The driver's interrupt side: the walk over a slot's ports, the service
// of one UART and the handlers of its four causes. The board services call
// port_service and port_service_plain too.
#pragma once

#include "serial/port_block.h"

namespace serial {

// Runs port_service on every block of the chain (on a Micro Channel machine
// only up to the first that had a cause). 1 if any port had a cause.
int chain_service(PortControlBlock* first);
// Runs the handler of each pending cause of the block's UART until none is
// left, then covers a transmitter-empty indication that the identification
// register no longer shows. 1 if the UART had a cause.
int port_service(PortControlBlock& b);
// port_service without the final line-status check.
int port_service_plain(PortControlBlock& b);

void isr_line_status(PortControlBlock& b);
void isr_modem_status(PortControlBlock& b);
void isr_transmit(PortControlBlock& b);
void isr_receive(PortControlBlock& b);

// Lets a receive side that isr_receive stopped at a full queue go on once
// the queue has room again (called after bytes have been taken out).
void rx_resume_if_room(PortControlBlock& b);

}  // namespace serial
