// The terminal loop's watch on the carrier (DCD): a line whose carrier was
// up and has dropped has ended (a program on a pseudo-terminal exited, a
// network host closed). The loop tells whoever listens when that happens,
// when the carrier comes back, and again at the start of every terminal call
// while it stays lost, so that a notice the screen shows outlives redraws.
#pragma once

#include <functional>

#include "serial/port_block.h"

namespace term {

// Called with true when the line has ended and false when it is back.
using CarrierNotice = std::function<void(bool lost)>;
void term_set_carrier_notice(CarrierNotice notice);

// At the start of a terminal call (`entering`) and on passes with nothing
// else to do. Ports whose carrier cannot be read without taking its change
// from the interrupt service (BIOS mode, RTS/CTS or DTR/DSR flow control)
// are not watched.
void term_watch_carrier(serial::PortControlBlock& port, bool entering);

// Forgets what was seen and who listens (a fresh program start).
void term_reset_carrier_watch();

}  // namespace term
