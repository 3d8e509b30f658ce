/*
 * Sends a file to the port byte by byte, or collects received bytes into a file, without any
 * framing. Both directions take the exit key from the shared terminal state, and both poll the
 * keyboard and, if it is watched, the carrier while they wait. The sender reads a piece and pushes
 * it out as fast as the transmitter takes it. The receiver writes its buffer out whenever it
 * reaches the flush mark, and the remainder at the end. The buffers are static, so two transfers
 * in the same direction must not overlap.
 */
#include "xfer/ascii.h"

#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "pc/machine.h"
#include "serial/driver.h"
#include "term/loop.h"
#include "term/state.h"
#include "term/window.h"
#include "xfer/file_io.h"
#include "xfer/line_ops.h"
#include "xfer/record.h"
#include "xfer/settings.h"

namespace xfer {

using namespace codes;

namespace {

constexpr uint32_t kBufferSize = 1024;
// The capture is written out one byte short of its buffer's size.
constexpr uint32_t kCaptureFlush = kBufferSize - 1;

uint8_t g_send_buffer[kBufferSize];
uint8_t g_capture_buffer[kBufferSize];

void prepare(serial::PortControlBlock& port, bool echo) {
    term::TermState& s = term::term_state();
    s.port = &port;
    if (echo) term::term_enter(s, &port);
}

void idle() {
    pc::machine().cpu().idle();
}

// Carrier watch, set with the transfer defaults, ends a plain transfer too
// when the far end hangs up.
bool watching_carrier() {
    return transfer_defaults().options & OPT_CARRIER_WATCH;
}
bool carrier_gone(serial::PortControlBlock& port) {
    return watching_carrier() && com_carrier(port) == 0;
}

}  // namespace

int xfer_exit_key(uint16_t code) {
    if (code == 0 || term::kbd_service(1) == 0) return 0;
    // This takes the waiting key whether it matches or not, so other keys pressed during a
    // transfer are lost.
    return term::kbd_service(0) == code ? 1 : 0;
}

int16_t ascii_send(serial::PortControlBlock& port, const char* name, bool echo) {
    prepare(port, echo);
    term::TermState& s = term::term_state();
    int16_t file = file_open(name, 0);
    if (file < 0) return PXCUNABLETOOPENFILE;
    int16_t result = PXCSUCCESSFUL;
    enum { Reading, LastPiece, Stopped };
    int state = Reading;
    while (state == Reading) {
        int32_t n = file_read(file, g_send_buffer, kBufferSize);
        if (n < 0) {
            state = LastPiece;
            result = PXCUNABLETOOPENFILE;
            break;
        }
        if (n == 0) {
            state = LastPiece;
            break;
        }
        // A short piece is the last: 1500 bytes are read as 1024 and 476 with no third read, while
        // 2048 bytes need a third read, which returns 0.
        if (uint32_t(n) < kBufferSize) state = LastPiece;
        if (carrier_gone(port)) {
            result = PXCNOCARRIER;
            break;
        }
        for (int32_t i = 0; i < n && result == PXCSUCCESSFUL; ++i) {
            // The state is tested too because the transmitter may still be full after an abort or
            // a lost carrier.
            while (com_tx_full(port) && state < Stopped) {
                if (xfer_exit_key(s.exit_key)) {
                    state = Stopped;
                    result = PXCLOCALABORT;
                } else if (carrier_gone(port)) {
                    state = Stopped;
                    result = PXCNOCARRIER;
                } else {
                    idle();
                }
            }
            if (result != PXCSUCCESSFUL) break;
            serial::com_put_char(port, g_send_buffer[i]);
            if (echo) term::term_display_byte(g_send_buffer[i], s);
            // Tested after each byte as well, since the wait loop above is not entered while the
            // transmitter has room.
            if (xfer_exit_key(s.exit_key)) {
                state += 1;
                result = PXCLOCALABORT;
            }
        }
    }
    file_close(file);
    return result;
}

// The loop stops only with `done` set, and each place that sets it also sets a result other than
// PXCSUCCESSFUL. A line gone quiet thus ends with PXCTIMEDOUT, and the bytes captured until then
// are written to the file.
int16_t ascii_receive(serial::PortControlBlock& port, const char* name, bool echo,
                      int16_t seconds) {
    prepare(port, echo);
    term::TermState& s = term::term_state();
    int16_t file = file_open(name, FILE_CREATE);
    if (file < 0) return PXCUNABLETOOPENFILE;
    uint32_t count = 0;
    int16_t result = PXCSUCCESSFUL;
    bool done = false;
    CarrierWatch carrier(port, watching_carrier() ? OPT_CARRIER_WATCH : 0);
    TickWait clock;
    // Only feeds clock.step; the caller's limit is counted in `left` below.
    uint32_t unlimited = UINT32_MAX;
    // Idles until something happens; ends the capture once the line is dead.
    auto wait_for_line = [&] {
        if (carrier.dead(clock)) {
            done = true;
            result = PXCNOCARRIER;
        } else {
            clock.step(unlimited);
        }
    };
    // A capture that cannot be written stops instead of losing what comes.
    auto flush = [&](uint32_t n) {
        if (n && file_write(file, g_capture_buffer, n) != int32_t(n)) {
            result = PXCUNABLETOOPENFILE;
            done = true;
        }
    };
    while (!done) {
        bool took = false;
        if (!serial::com_rx_empty(port)) {
            int16_t c = serial::com_get_char(port);
            if (c >= 0) {
                g_capture_buffer[count++] = uint8_t(c);
                if (echo) term::term_display_byte(uint8_t(c), s);
                took = true;
            }
        }
        if (count == kCaptureFlush) {
            flush(count);
            // Zeroed even after a failed write, so that the final flush does not try the same
            // bytes again.
            count = 0;
            if (done) break;
        }
        if (serial::com_rx_empty(port) && seconds != -1) {
            int last = modem::dos_seconds();
            int16_t left = seconds;
            while (serial::com_rx_empty(port) && left != 0 && !done) {
                int now = modem::dos_seconds();
                // Only a change of the clock's second is counted, so its wrap from 59 to 0 does no
                // harm. The first change may come early: a limit of 3 started late in second 58
                // runs out at the start of second 1. A limit of 0 skips this loop and ends the
                // capture as soon as the receive buffer is empty.
                if (now != last) {
                    last = now;
                    --left;
                }
                if (xfer_exit_key(s.exit_key)) {
                    done = true;
                    result = PXCLOCALABORT;
                } else {
                    wait_for_line();
                }
            }
            // A byte that arrives just as the time runs out keeps the capture going, and the next
            // wait starts with the full limit.
            if (result == PXCSUCCESSFUL && serial::com_rx_empty(port)) {
                done = true;
                result = PXCTIMEDOUT;
            }
        }
        // The wait above is skipped while bytes keep coming or when there is no limit, so the key
        // is tested here too.
        if (!done && xfer_exit_key(s.exit_key)) {
            done = true;
            result = PXCLOCALABORT;
        }
        // No idling after a byte was taken, so a backlog is drained without pauses.
        if (!took && !done) wait_for_line();
    }
    // If this write fails, its error replaces the timeout, abort or carrier result.
    flush(count);
    file_close(file);
    return result;
}

}  // namespace xfer
