/*
 * Turns the port's receive queue into checked ZMODEM headers and subpackets, and feeds built
 * frames to the transmit queue. Bytes rise through get(), which falls back to wait_byte() when the
 * queue is empty; zdl_read() undoes the escaping above it, and the header and subpacket readers
 * check the CRC. One int16_t carries bytes, frame types and subpacket ends as well as error codes,
 * told apart by sign, so callers test for a negative value first. The CRC kind that read_header()
 * reports has to be handed to read_subpacket() for the data that follows.
 */
#include "xfer/zmodem_line.h"

#include <algorithm>

#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "serial/driver.h"
#include "xfer/crc.h"
#include "xfer/line_ops.h"
#include "xfer/record.h"

namespace xfer {

using namespace codes;

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr int kCansToCancel = 5;
// zdl_read's mark on a subpacket end, above every byte value.
constexpr int16_t kFrameEnd = 0x100;
// Bytes that may come before a header's start before the search counts as
// a failed one: what a streaming sender still has on its way after our
// ZRPOS, with room to spare.
constexpr size_t kGarbageLimit = 65536;
// Data rarely stops flowing; Ctrl-X is looked for this often while it does not.
constexpr uint32_t kKeyPollBytes = 2048;
constexpr uint32_t kTxStallTicks = 1092;  // a minute
constexpr uint32_t kBreakTicks = 5;

bool is_flow_char(uint8_t c) {
    uint8_t low = c & 0x7F;
    return low == XON || low == XOFF;
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int16_t zmodem_ending(int16_t c) {
    switch (c) {
        case PXCNOCARRIER:
        case PXCLOCALABORT:
            return c;
        case ZM_CANCELLED:
        case ZCAN:
        case ZABORT:
        case ZFERR:
            return PXCREMOTEABORT;
        default:
            return 0;
    }
}

ZmodemLine::ZmodemLine(serial::PortControlBlock& port, uint16_t options)
    : port_(port), options_(options) {}

// Carrier is tested first, so a lost line is what gets reported when Ctrl-X has come as well.
int16_t ZmodemLine::interrupted() {
    if (int16_t c = xfer_carrier_lost(port_, options_)) return c;
    return xfer_key_abort(options_);
}

// While bytes are queued the carrier is not looked at, so what arrived before a hang-up is still
// delivered. Only an empty queue leads to wait_byte() and its checks.
int16_t ZmodemLine::get() {
    int16_t c = serial::com_get_char(port_);
    if (c < 0) return wait_byte();
    if (++since_poll_ >= kKeyPollBytes) {
        since_poll_ = 0;
        if (xfer_key_abort(options_)) return PXCLOCALABORT;
    }
    return c;
}

int16_t ZmodemLine::wait_byte() {
    uint32_t left = timeout_;
    // The queue is read before the remaining time is tested, so even a time-out of 0 makes one
    // attempt.
    for (TickWait clock;; clock.step(left)) {
        int16_t c = serial::com_get_char(port_);
        if (c >= 0) return c;
        if (int16_t i = interrupted()) return i;
        if (left == 0) return PXCTIMEDOUT;
    }
}

int16_t ZmodemLine::peek(uint32_t ticks) {
    if (port_.has_flags(serial::PF_BIOS)) {
        uint32_t saved = timeout_;
        // wait_byte() takes its limit from timeout_, so the member is lent to this one call and
        // then put back for later reads.
        timeout_ = ticks;
        int16_t c = wait_byte();
        timeout_ = saved;
        return c;
    }
    for (TickWait clock;; clock.step(ticks)) {
        int16_t c = com_rx_peek(port_, 0);
        if (c >= 0) return c;
        if (int16_t i = xfer_carrier_lost(port_, options_)) return i;
        if (ticks == 0) return PXCTIMEDOUT;
    }
}

void ZmodemLine::take() {
    serial::com_get_char(port_);
}

bool ZmodemLine::pending() {
    return serial::com_rx_empty(port_) == 0;
}

void ZmodemLine::flush_rx() {
    serial::com_flush_rx(port_);
}

// A byte of a hex header: parity stripped, flow control characters passed over.
int16_t ZmodemLine::get7() {
    for (;;) {
        int16_t c = get();
        if (c < 0) return c;
        if (!is_flow_char(uint8_t(c))) return int16_t(c & 0x7F);
    }
}

// One byte of escaped data: the byte, kFrameEnd | the end of a subpacket,
// or a code. Bare XON and XOFF are flow control that something on the way
// put in, never data: the sender escapes them.
int16_t ZmodemLine::zdl_read() {
    int16_t c;
    do {
        c = get();
        if (c < 0) return c;
        // A byte with bit 5 or 6 set can be neither ZDLE nor a flow character, so ordinary data
        // leaves after this one test.
        if (c & 0x60) return c;
    } while (is_flow_char(uint8_t(c)));
    if (c != ZDLE) return c;
    // The ZDLE just read is the first of a possible cancel. Five in a row cancel; two to four
    // followed by anything else are garbled, since the sender escapes a ZDLE in the data.
    int cans = 1;
    for (;;) {
        c = get();
        if (c < 0) return c;
        if (c == ZDLE) {
            if (++cans >= kCansToCancel) return ZM_CANCELLED;
            continue;
        }
        if (cans > 1) return ZM_GARBLED;
        if (!is_flow_char(uint8_t(c))) break;
    }
    switch (c) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW:
            return int16_t(kFrameEnd | c);
        case ZRUB0:
            return 0x7F;
        case ZRUB1:
            return 0xFF;
        default:
            // An escaped byte arrives with bit 6 flipped: 51h gives back 11h, D1h gives 91h. The
            // end bytes have both bit 5 and bit 6 set, so they cannot be mistaken for one.
            return (c & 0x60) == 0x40 ? int16_t(c ^ 0x40) : ZM_GARBLED;
    }
}

// Hunts for ZPAD, ZDLE and an encoding letter. "**", ZDLE, 'B' goes Search, Pad, Pad, Dle and then
// to the hex reader. `h` is written only after the CRC has matched, but `crc32` is set as soon as
// the letter is seen.
int16_t ZmodemLine::read_header(ZmodemHeader& h, bool& crc32) {
    enum class State { Search, Pad, Dle };
    State state = State::Search;
    size_t garbage = 0;
    int cans = 0;
    for (;;) {
        int16_t c = get();
        if (c < 0) return c;
        if (c == ZDLE && state != State::Pad) {
            if (++cans >= kCansToCancel) return ZM_CANCELLED;
            state = State::Search;
            continue;
        }
        if (c != ZDLE) cans = 0;
        const uint8_t low = uint8_t(c & 0x7F);
        switch (state) {
            case State::Search:
                if (low == ZPAD) state = State::Pad;
                break;
            case State::Pad:
                if (c == ZDLE) {
                    // This ZDLE may also open a cancel that happens to follow a '*', so it counts
                    // as the first of the five.
                    cans = 1;
                    state = State::Dle;
                } else if (low != ZPAD && !is_flow_char(low)) {
                    state = State::Search;
                }
                break;
            case State::Dle:
                if (low == ZHEX) {
                    crc32 = false;
                    return read_hex_body(h);
                }
                if (low == ZBIN || low == ZBIN32) {
                    crc32 = low == ZBIN32;
                    return read_bin_body(h, crc32);
                }
                state = State::Search;
                break;
        }
        // The time-out covers the silence before a single byte, so steady noise would never
        // trigger it; this count ends the search instead.
        if (state == State::Search && ++garbage > kGarbageLimit) return ZM_GARBLED;
    }
}

int16_t ZmodemLine::read_hex_body(ZmodemHeader& h) {
    uint8_t raw[7];
    for (uint8_t& b : raw) {
        int digits[2];
        for (int& d : digits) {
            int16_t c = get7();
            if (c < 0) return c;
            d = hex_value(uint8_t(c));
            if (d < 0) return ZM_GARBLED;
        }
        b = uint8_t(digits[0] << 4 | digits[1]);
    }
    // A CRC-16 run over the data and its own check, high byte first, comes to 0.
    if (block_crc16(raw, 7) != 0) return ZM_GARBLED;
    skip_line_end();
    h.type = raw[0];
    for (int i = 0; i < 4; ++i) h.data[i] = raw[1 + i];
    return h.type;
}

// The CR and LF after a hex header, when they are here already; left
// alone they would only be passed over by the next search.
void ZmodemLine::skip_line_end() {
    // A BIOS port has no queue to look into without taking the byte.
    if (port_.has_flags(serial::PF_BIOS)) return;
    for (uint8_t want : {uint8_t('\r'), uint8_t('\n')}) {
        int16_t c = com_rx_peek(port_, 0);
        if (c < 0 || (c & 0x7F) != want) return;
        take();
    }
}

int16_t ZmodemLine::read_unframed(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int16_t c = zdl_read();
        if (c < 0) return c;
        // This test must follow the one for negatives: a code such as -2 has the kFrameEnd bit set
        // too.
        if (c & kFrameEnd) return ZM_GARBLED;
        out[i] = uint8_t(c);
    }
    return 0;
}

int16_t ZmodemLine::read_bin_body(ZmodemHeader& h, bool crc32) {
    uint8_t raw[9];
    // Type and four data bytes, plus a check of four bytes or two.
    if (int16_t e = read_unframed(raw, crc32 ? 9 : 7)) return e;
    bool good = crc32 ? crc32_update(~0u, raw, 9) == 0xDEBB20E3u : block_crc16(raw, 7) == 0;
    if (!good) return ZM_GARBLED;
    h.type = raw[0];
    for (int i = 0; i < 4; ++i) h.data[i] = raw[1 + i];
    return h.type;
}

// Data goes into `buffer` before its check is read, so the contents count only when an end byte is
// returned.
int16_t ZmodemLine::read_subpacket(uint8_t* buffer, size_t size, size_t& n, bool crc32) {
    n = 0;
    for (;;) {
        int16_t c = zdl_read();
        if (c < 0) return c;
        if (c & kFrameEnd) {
            const uint8_t end = uint8_t(c);
            uint8_t check[4];
            if (int16_t e = read_unframed(check, crc32 ? 4 : 2)) return e;
            bool good;
            if (crc32) {
                uint32_t crc = crc32_update(crc32_update(~0u, buffer, n), &end, 1);
                good = crc32_update(crc, check, 4) == 0xDEBB20E3u;
            } else {
                uint16_t crc = crc16_update(crc16_update(0, buffer, n), &end, 1);
                good = crc16_update(crc, check, 2) == 0;
            }
            return good ? end : ZM_GARBLED;
        }
        // Tested after the end mark, so a subpacket of exactly `size` bytes is still accepted.
        if (n == size) return ZM_GARBLED;
        buffer[n++] = uint8_t(c);
    }
}

int16_t ZmodemLine::send(const ZmodemOut& out) {
    size_t done = 0;
    while (done < out.n) {
        uint32_t room = com_tx_room(port_);
        if (room == 0) {
            // The minute starts afresh each time the queue is found full, so a slow line that
            // keeps moving does not time out. On an error, part of the frame may already be
            // queued.
            uint32_t left = kTxStallTicks;
            for (TickWait clock; com_tx_room(port_) == 0; clock.step(left)) {
                if (int16_t i = interrupted()) return i;
                if (left == 0) return PXCTIMEDOUT;
            }
            continue;
        }
        // The run length is a uint16_t, so a larger amount is cut to 65535 here rather than
        // wrapping in the cast.
        const auto n = uint16_t(std::min<size_t>({room, out.n - done, UINT16_MAX}));
        serial::com_put_run(port_, out.bytes + done, n);
        done += n;
    }
    return 0;
}

int16_t ZmodemLine::send_hex(const ZmodemHeader& h) {
    ZmodemOut out;
    zmodem_hex_header(h, out);
    return send(out);
}

void ZmodemLine::flush_tx() {
    com_flush_tx(port_);
}

void ZmodemLine::drain() {
    xfer_wait_tx_done(port_, options_);
}

void ZmodemLine::send_attention(const uint8_t* attention, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (attention[i] == 0xDD) {
            // Without the drain the break would overtake bytes still waiting to be sent; the pause
            // below needs it for the same reason.
            drain();
            serial::com_set_break(port_, true);
            modem::tick_delay(kBreakTicks);
            serial::com_set_break(port_, false);
        } else if (attention[i] == 0xDE) {
            drain();
            modem::tick_delay(18);
        } else {
            xfer_wait_tx_room(port_, options_);
            serial::com_put_char(port_, attention[i]);
        }
    }
}

void ZmodemLine::send_cancel() {
    // Emptying the queue first lets the cancel go out at once instead of behind data that no
    // longer matters.
    flush_tx();
    ZmodemOut out;
    for (int i = 0; i < 8; ++i) out.add(CAN);
    for (int i = 0; i < 10; ++i) out.add(kBackspace);
    send(out);
    drain();
}

}  // namespace xfer
