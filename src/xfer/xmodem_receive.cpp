#include "xfer/xmodem_receive.h"

#include "codes/result_codes.h"
#include "serial/driver.h"
#include "xfer/crc.h"
#include "xfer/file_io.h"
#include "xfer/line_ops.h"

namespace xfer {

using namespace codes;

namespace {

constexpr int kStartAttempts = 15;
constexpr int kCrcAttempts = 3;  // requests for CRC before falling back to NAK
constexpr uint32_t kStartTicks = 54;
constexpr uint32_t kHeaderByteTicks = 90;
constexpr int16_t kInProgress = 3;  // distinct from every result code and answer

// The first byte of a block, carried from the handshake to the block receive
// on a BIOS port, whose bytes cannot be looked at without taking them.
int16_t g_push_back = -1;

bool starts_answer(int16_t c) {
    return c == SOH || c == STX || c == EOT || c == CAN;
}

// Waits up to `ticks` changes of the tick count for a byte that can answer
// a request (a block's start, EOT or CAN) and returns it, still waiting for
// the block receive: in the queue, or as the push-back byte on a BIOS port.
// Other bytes are dropped and the wait goes on. A sender run from a shell
// writes stray characters to the same terminal (lrzsz a CR before each
// header); asking again for each of them would make it send its block
// twice, and the second copy then answers a later request.
int16_t wait_answer(serial::PortControlBlock& port, uint32_t ticks, uint16_t options) {
    const bool bios = port.has_flags(serial::PF_BIOS);
    g_push_back = -1;
    CarrierWatch carrier(port, options);
    for (TickWait clock; ticks; clock.step(ticks)) {
        while (!serial::com_rx_empty(port)) {
            int16_t c = bios ? serial::com_get_char(port) : com_rx_peek(port, 0);
            if (starts_answer(c)) {
                if (bios) g_push_back = c;
                return c;
            }
            if (!bios) serial::com_get_char(port);
        }
        if (carrier.dead(clock)) return PXCNOCARRIER;
    }
    return PXCTIMEDOUT;
}

// The last ACK is on the wire before the engine returns: a caller that
// closes the port at once would otherwise throw it away, and the sender
// would take the end for a hang-up.
void acknowledge_end(serial::PortControlBlock& port, uint16_t options) {
    serial::com_put_char(port, ACK);
    xfer_wait_tx_done(port, options);
}

bool is_transfer_end(int16_t code) {
    return code == PXCTIMEDOUT || code == PXCNOCARRIER || code == PXCREMOTEABORT;
}

// Writes the data part of the block just received. A batch file of known
// size is cut to that size; otherwise the whole block, padding included.
bool write_block(TransferRecord& r) {
    uint32_t n = r.block_size;
    bool cut = (r.protocol == PROTO_YMODEM_BATCH || r.protocol == PROTO_YMODEM_G) && r.file_size;
    if (cut) {
        n = r.block_size > r.bytes_left ? r.bytes_left : r.block_size;
        r.bytes_left -= n;
    }
    if (n == 0) return true;
    return file_write(r.file, r.buffer, n) == int32_t(n);
}

// The handshake before block 1; on failure the display finishes and the
// engine returns the code.
int16_t start_or_finish(TransferRecord& r) {
    serial::com_flush_rx(*r.port);
    int16_t s = xfer_recv_start(r);
    if (s != 0) {
        r.last_message = s;
        xfer_show(r);
        r.phase = PHASE_FINISHED;
        xfer_show(r);
    }
    return s;
}

void begin(TransferRecord& r) {
    r.block = 1;
    r.phase = PHASE_START;
    r.bytes_done = 0;
    r.blocks_done = 0;
    xfer_show(r);
    r.phase = PHASE_RUNNING;
}

int16_t finish(TransferRecord& r, int16_t result) {
    r.phase = PHASE_FINISHED;
    xfer_show(r);
    return result;
}

}  // namespace

int16_t xfer_recv_start(TransferRecord& r) {
    serial::PortControlBlock& port = *r.port;
    serial::com_flush_rx(port);
    g_push_back = -1;
    const uint8_t request = is_streaming(r.protocol) ? G_REQUEST : CRC_REQUEST;
    for (int counter = kStartAttempts; counter >= 1; --counter) {
        // Carrier watch covers the whole transfer: no request goes to a line
        // that has gone dead.
        if (xfer_carrier_lost(port, r.options) == PXCNOCARRIER) return PXCNOCARRIER;
        const bool crc_phase = counter > kStartAttempts - kCrcAttempts;
        uint8_t ask = r.check == CHECK_CRC   ? request
                      : r.check == CHECK_SUM ? NAK
                      : crc_phase            ? request
                                             : NAK;
        serial::com_put_char(port, ask);
        int16_t c = wait_answer(port, kStartTicks, r.options);
        if (c == PXCNOCARRIER) return PXCNOCARRIER;
        if (c == SOH || c == STX) {
            if (r.check == CHECK_UNKNOWN) r.check = crc_phase ? CHECK_CRC : CHECK_SUM;
            return 0;
        }
        // A sender with nothing to send answers the request with EOT; it is
        // left for the block receive, which ends the file with it.
        if (c == EOT) return 0;
        if (c == CAN) {
            r.last_message = PXCREMOTEABORT;
            xfer_show(r);
            return PXCREMOTEABORT;
        }
        // Ctrl-X ends the handshake even with keyboard abort switched off.
        if (xfer_key_abort(0) == PXCLOCALABORT) return PXCLOCALABORT;
    }
    return PXCTIMEDOUT;
}

int16_t xfer_recv_block(serial::PortControlBlock& port, uint8_t* buffer, uint32_t expected,
                        uint16_t seconds, uint16_t options, uint16_t check, uint16_t& block_size,
                        bool accept_previous) {
    if (xfer_carrier_lost(port, options) == PXCNOCARRIER) return PXCNOCARRIER;
    if (xfer_key_abort(options) == PXCLOCALABORT) return PXCLOCALABORT;
    const bool bios = port.has_flags(serial::PF_BIOS);

    int16_t c;
    if (g_push_back >= 0) {
        c = g_push_back;
        g_push_back = -1;
    } else {
        c = xfer_wait_byte(port, kHeaderByteTicks, xfer_abort_poll, options);
    }
    uint16_t size;
    switch (c) {
        case STX:
            size = kLargeBlock;
            break;
        case SOH:
            size = kSmallBlock;
            break;
        case EOT:
            return PXCEOTDETECTED;
        case CAN:
            return PXCREMOTEABORT;
        case PXCTIMEDOUT:
        case PXCNOCARRIER:
            return c;
        case PXCABORT:
            return PXCLOCALABORT;
        default:
            return PXCBLOCKFRAMINGERROR;
    }
    const uint16_t check_len = check == CHECK_CRC ? 2 : 1;
    // A frame the receive queue cannot hold whole could never be collected.
    if (!bios && size + check_len > port.rx_queue.size) return PXCBLOCKFRAMINGERROR;
    block_size = size;

    auto lost = [](int16_t w) { return w == PXCTIMEDOUT ? XFER_BLOCK_INCOMPLETE : w; };
    int16_t number = xfer_wait_byte(port, kHeaderByteTicks, xfer_abort_poll, options);
    if (number < 0) return lost(number);
    const bool previous = accept_previous && uint8_t(number) == uint8_t(expected - 1);
    if (uint8_t(number) != uint8_t(expected) && !previous) return PXCBADBLOCKNUMBER;
    int16_t complement = xfer_wait_byte(port, kHeaderByteTicks, xfer_abort_poll, options);
    if (complement < 0) return lost(complement);
    if (number + complement != 255) return PXCBADBLOCKNUMBER;

    const uint32_t budget = 18u * seconds;
    const uint32_t total = uint32_t(size) + check_len;
    if (!bios) {
        int16_t w = com_rx_wait_count(port, budget, total, xfer_abort_poll, options);
        if (w != 0) return lost(w);
        // Only this side takes from the queue, so all of the frame is there.
        serial::com_get_run(port, buffer, uint16_t(total));
    } else {
        int16_t w = com_rx_read_count(port, budget, total, buffer, xfer_abort_poll, options);
        if (w != 0) return lost(w);
    }
    bool good;
    if (check == CHECK_CRC) {
        good = block_crc16(buffer, size) == (uint16_t(buffer[size]) << 8 | buffer[size + 1]);
    } else {
        good = block_checksum(buffer, size) == buffer[size];
    }
    if (!good) return PXCBADBLOCKCHECK;
    return previous ? XFER_REPEATED_BLOCK : 0;
}

int16_t xmodem_receive(TransferRecord& r) {
    serial::PortControlBlock& port = *r.port;
    begin(r);
    int16_t result = kInProgress;
    bool handshake = true;
    while (result == kInProgress) {
        if (handshake) {
            int16_t s = start_or_finish(r);
            if (s != 0) return s;
            handshake = false;
        }
        // Block 1 has no block before it, except the header of a batch.
        const bool accept_previous = r.block > 1 || r.protocol == PROTO_YMODEM_BATCH;
        bool settled = false;
        bool repeated = false;
        int16_t last = 0;
        for (uint16_t attempt = 1; attempt <= r.retries && !settled; ++attempt) {
            if (attempt > 1) {
                serial::com_flush_rx(port);
                com_flush_tx(port);
                xfer_wait_silence(port, r.options);
                serial::com_put_char(port, NAK);
            }
            int16_t rr = xfer_recv_block(port, r.buffer, r.block, r.data_timeout, r.options,
                                         r.check, r.block_size, accept_previous);
            // A block cut short by a lost byte is asked for again, like one
            // that arrived damaged.
            last = rr == XFER_BLOCK_INCOMPLETE ? int16_t(PXCTIMEDOUT) : rr;
            r.last_message = rr == PXCEOTDETECTED || rr == XFER_REPEATED_BLOCK ? 0 : last;
            if (rr == 0) {
                settled = true;
                if (!write_block(r)) {
                    result = PXCUNABLETOOPENFILE;
                    r.last_message = result;
                    xfer_send_cancel(port);
                } else {
                    r.bytes_done += r.block_size;
                    r.blocks_done += 1;
                    serial::com_put_char(port, ACK);
                }
            } else if (rr == XFER_REPEATED_BLOCK) {
                // Our ACK was lost: acknowledge again and keep what we have.
                settled = true;
                repeated = true;
                serial::com_put_char(port, ACK);
            } else if (rr == PXCEOTDETECTED) {
                settled = true;
                acknowledge_end(port, r.options);
                result = PXCSUCCESSFUL;
            } else if (rr == PXCLOCALABORT || rr == PXCABORT) {
                settled = true;
                xfer_send_cancel(port);
                result = rr;
            } else if (is_transfer_end(rr)) {
                settled = true;
                result = rr;
            }
            xfer_show(r);
        }
        if (!settled) {
            // Every attempt failed: the sender gives up too, so stop it now.
            xfer_send_cancel(port);
            result = last;
        }
        if (repeated) {
            // A repeated batch header means the sender still waits for the
            // request that starts its data.
            handshake = r.block == 1;
        } else {
            r.block += 1;
        }
    }
    return finish(r, result);
}

int16_t xmodem_g_receive(TransferRecord& r) {
    serial::PortControlBlock& port = *r.port;
    begin(r);
    int16_t s = start_or_finish(r);
    if (s != 0) return s;
    int16_t result = kInProgress;
    while (result == kInProgress) {
        int16_t rr = xfer_recv_block(port, r.buffer, r.block, r.data_timeout, r.options, r.check,
                                     r.block_size);
        if (rr == XFER_BLOCK_INCOMPLETE) rr = PXCTIMEDOUT;
        r.last_message = rr == PXCEOTDETECTED ? 0 : rr;
        if (rr == 0) {
            if (!write_block(r)) {
                result = PXCUNABLETOOPENFILE;
                r.last_message = result;
                serial::com_put_char(port, NAK);
                xfer_send_cancel(port);
            } else {
                r.bytes_done += r.block_size;
                r.blocks_done += 1;
            }
        } else if (rr == PXCEOTDETECTED) {
            acknowledge_end(port, r.options);
            result = PXCSUCCESSFUL;
        } else {
            serial::com_put_char(port, NAK);
            xfer_send_cancel(port);
            result = rr;
        }
        xfer_show(r);
        r.block += 1;
    }
    return finish(r, result);
}

}  // namespace xfer
