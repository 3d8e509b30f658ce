/*
 * Turns a file position in bytes into the block counters of a TransferRecord and redraws the
 * display with xfer_show. The start call comes first, because later progress calls measure against
 * the size and block total it stores.
 */
#include "xfer/zmodem_progress.h"

namespace xfer {

namespace {

// Rounds up after dividing, so a size near the 32-bit limit cannot overflow.
uint32_t blocks_in(uint32_t bytes) {
    return bytes / kLargeBlock + (bytes % kLargeBlock ? 1 : 0);
}

}  // namespace

void zmodem_show_start(TransferRecord& r, const char* name, uint32_t size, uint32_t position) {
    r.file_name = name;
    r.file_size = size;
    r.bytes_left = size > position ? size - position : 0;
    r.blocks_total = blocks_in(size);
    r.blocks_done = 0;
    r.check = CHECK_CRC;
    r.last_message = 0;
    r.phase = PHASE_START;
    // Still in PHASE_START here, so this first display adds nothing to blocks_done.
    zmodem_show_progress(r, position, 0);
    r.phase = PHASE_RUNNING;
}

void zmodem_show_progress(TransferRecord& r, uint32_t position, int16_t message) {
    if (r.phase != PHASE_START && message == 0) ++r.blocks_done;
    r.bytes_done = position;
    r.bytes_left = r.file_size > position ? r.file_size - position : 0;
    // The block in hand: the display's percentage runs to 100 at the last.
    uint32_t block = blocks_in(position);
    if (r.blocks_total && block > r.blocks_total) block = r.blocks_total;
    r.block = block ? block : 1;
    r.last_message = message;
    xfer_show(r);
}

void zmodem_show_file_end(TransferRecord& r) {
    r.last_message = 0;
    r.phase = PHASE_FINISHED;
    xfer_show(r);
}

int16_t zmodem_show_end(TransferRecord& r, int16_t result) {
    // Swapped for the last display call only; the caller's record gets its protocol back.
    const uint16_t protocol = r.protocol;
    r.last_message = result;
    r.protocol = PROTO_YMODEM;
    r.phase = PHASE_FINISHED;
    xfer_show(r);
    r.protocol = protocol;
    return result;
}

}  // namespace xfer
