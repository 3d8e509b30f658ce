// The single-file senders of the XMODEM family and the block framing.
#pragma once

#include "xfer/record.h"

namespace xfer {

// XMODEM: 128-byte blocks, checksum or CRC as the receiver asks.
int16_t xmodem_send(TransferRecord& r);
// 1K-XMODEM and single-file YMODEM: 1024-byte blocks while 1024 bytes
// remain, then 128-byte blocks; also the data engine of a YMODEM batch.
int16_t xmodem1k_send(TransferRecord& r);
inline int16_t ymodem_send(TransferRecord& r) {
    return xmodem1k_send(r);
}
// 1K-XMODEM-G and the data of a YMODEM-G batch: the same block plan,
// streamed without acknowledgements or retries.
int16_t xmodem_g_send(TransferRecord& r);

// Builds the frame of r.block with r.block_size data bytes at offset 3 of the
// buffer and the check in use, and queues it. Returns 0.
int16_t xfer_send_block(TransferRecord& r);

}  // namespace xfer
