// The single-file receivers of the XMODEM family: the start handshake that
// fixes the block check, the receipt of one block frame, and the engines.
#pragma once

#include <cstdint>

#include "serial/port_block.h"
#include "xfer/record.h"

namespace xfer {

// xfer_recv_block's answer for a good frame that carries the number of the
// block before the one expected: the sender missed our ACK and sent it again.
// Not a result code; never returned by an engine.
constexpr int16_t XFER_REPEATED_BLOCK = 1;
// Its answer for a block whose start byte came but not the rest of it in
// time: a byte was lost on the way, and the block can be asked for again.
// Also not a result code.
constexpr int16_t XFER_BLOCK_INCOMPLETE = 2;

// Asks the sender to start ('C', 'G' or NAK) until the first block's start
// byte arrives, which is left for xfer_recv_block. 0, PXCTIMEDOUT,
// PXCREMOTEABORT, PXCLOCALABORT, or PXCNOCARRIER with carrier watch on.
int16_t xfer_recv_start(TransferRecord& r);

// Receives the frame of block `expected` into `buffer` (data from offset 0,
// check bytes after it) and sets `block_size` from its start byte.
// `accept_previous` lets a repeat of the block before through as
// XFER_REPEATED_BLOCK. 0, XFER_REPEATED_BLOCK, XFER_BLOCK_INCOMPLETE, PXCEOTDETECTED,
// PXCREMOTEABORT, PXCLOCALABORT, PXCABORT, PXCTIMEDOUT, PXCNOCARRIER,
// PXCBLOCKFRAMINGERROR, PXCBADBLOCKNUMBER, PXCBADBLOCKCHECK.
int16_t xfer_recv_block(serial::PortControlBlock& port, uint8_t* buffer, uint32_t expected,
                        uint16_t seconds, uint16_t options, uint16_t check, uint16_t& block_size,
                        bool accept_previous = false);

// XMODEM, 1K-XMODEM, single-file YMODEM, and the data of a YMODEM batch.
int16_t xmodem_receive(TransferRecord& r);
// 1K-XMODEM-G and the data of a YMODEM-G batch: no acknowledgements, and
// the first error ends the transfer.
int16_t xmodem_g_receive(TransferRecord& r);

}  // namespace xfer
