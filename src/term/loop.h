// The loop every emulator runs: keyboard to the line, line to the screen,
// until the exit key.
#pragma once

#include "pc/machine.h"
#include "serial/driver.h"
#include "term/carrier_watch.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/window.h"
#include "term/zmodem_detect.h"

namespace term {

// Starts a terminal call on the port (null: keys and answers go nowhere): a
// cursor at 0 starts at the window's edge, a window off the screen is cut to
// it, and the BIOS cursor is placed.
void term_enter(TermState& s, serial::PortControlBlock* port);

// Whether the transmit queue has room for the longest string a key sends.
bool term_key_fits(const serial::PortControlBlock& port);

// Tells the far end (pc::terminal_notice) the window's rows, and with a
// type the terminal type too.
void term_announce_window(const TermState& s);
void term_announce(const char* type, const TermState& s);

// Passes in a row that take a received byte and find no key look at the
// bytes where they wait in the receive queue, with interrupts on, and take
// them out with one short hold of the interrupt flag at the end of the run:
// the interrupt service fills the queue behind them meanwhile, and a stream
// pays for one hold per run rather than one per byte.
constexpr int kReceiveRun = 512;

struct ReceiveRun {
    int taken = 0;
    bool drained = false;       // the receive queue was found empty
    uint16_t zmodem_start = 0;  // the last byte taken completed a ZMODEM header
};

// This pass's received byte, and those of the passes after it while the
// BIOS keyboard buffer stays empty, so each byte is still taken between two
// looks at the keyboard. The bytes after a completed ZMODEM header stay in
// the queue for the receiver it starts. A port on the BIOS's own serial
// service, which keeps no queue of ours, takes one byte a pass, as that
// service expects.
template <class Emulator>
ReceiveRun term_receive_run(serial::PortControlBlock& port, Emulator& emulator,
                            ZmodemDetector& zmodem, const pc::Keyboard& keyboard) {
    ReceiveRun run;
    if (port.has_flags(serial::PF_BIOS)) {
        const int16_t byte = serial::com_get_char(port);
        if (byte < 0) {
            run.drained = true;
            return run;
        }
        run.taken = 1;
        run.zmodem_start = zmodem.take(uint8_t(byte));
        if (run.zmodem_start == 0) emulator.receive(uint8_t(byte));
        return run;
    }
    const serial::ByteQueue& q = port.rx_queue;
    const uint16_t waiting = q.count.load(std::memory_order_acquire);
    if (waiting == 0) {
        run.drained = true;
        return run;
    }
    const int limit = waiting < kReceiveRun ? waiting : kReceiveRun;
    do {
        const uint8_t byte = serial::queue_peek(q, uint16_t(run.taken++));
        run.zmodem_start = zmodem.take(byte);
        if (run.zmodem_start != 0) break;
        emulator.receive(byte);
    } while (run.taken < limit && !keyboard.has_key());
    serial::com_drop_run(port, uint16_t(run.taken));
    run.drained = q.empty();
    return run;
}

// Emulator: key(uint16_t) handles one key that is not the exit key;
// receive(uint8_t) handles one received byte, and this loop is the one
// place where received bytes reach an emulator; kTerminalType names it to
// the far end. Each pass takes at most one key and one byte; a key is taken
// only when what it sends fits in the transmit queue, so that no key is
// lost to a full queue (the exit keys are always taken); a pass that
// finds neither watches the carrier and waits for the next event. The BIOS
// cursor catches up with the terminal's whenever the receive queue is empty
// and before a key is handled. Returns the exit key, or the code of the
// ZMODEM session that the far end started (its header's last byte is not
// shown).
template <class Emulator>
uint16_t term_run(serial::PortControlBlock& port, Emulator& emulator) {
    TermState& s = term_state();
    term_enter(s, &port);
    term_announce(Emulator::kTerminalType, s);
    term_watch_carrier(port, true);
    pc::Cpu& cpu = pc::machine().cpu();
    const pc::Keyboard& keyboard = pc::machine().keyboard();
    ZmodemDetector zmodem;
    for (;;) {
        bool busy = false;
        // The BIOS buffer is looked at first, so a stream of received bytes
        // does not pay for a keyboard service call each. A key whose string
        // might not fit in the transmit queue waits there (and the keys
        // behind it in the host's keyboard), unless it ends the loop.
        uint16_t waiting = keyboard.has_key() ? s.keyboard(1) : 0;
        if (waiting != 0 && (term_key_fits(port) || term_is_exit_key(s, waiting))) {
            term_sync_cursor(s);
            uint16_t key = s.keyboard(0);
            if (key == s.exit_key) return key;
            emulator.key(key);
            busy = true;
        }
        const ReceiveRun run = term_receive_run(port, emulator, zmodem, keyboard);
        if (run.zmodem_start != 0) {
            term_sync_cursor(s);
            return run.zmodem_start;
        }
        if (run.drained) term_sync_cursor(s);
        busy = busy || run.taken > 0;
        if (!busy) {
            term_watch_carrier(port, false);
            cpu.wait_for_event();
        }
    }
}

}  // namespace term
