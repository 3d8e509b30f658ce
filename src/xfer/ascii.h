// Plain text transfers: a file's bytes sent as they are, and received bytes
// captured into a file, optionally shown in the terminal window as they
// pass. No record, no protocol, no change to the line settings.
#pragma once

#include <cstdint>

#include "serial/port_block.h"

namespace xfer {

// 1 when `code` is not 0 and the key waiting, which is read, equals it.
int xfer_exit_key(uint16_t code);

// Ends at the end of the file or on the terminal's exit key; with carrier
// watch on in the transfer defaults, also with PXCNOCARRIER when the far end
// hangs up (both calls).
int16_t ascii_send(serial::PortControlBlock& port, const char* name, bool echo);
// Ends on the exit key, or after `seconds` without a byte (-1: no limit).
int16_t ascii_receive(serial::PortControlBlock& port, const char* name, bool echo, int16_t seconds);

}  // namespace xfer
