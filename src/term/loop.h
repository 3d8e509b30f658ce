// The loop every emulator runs: keyboard to the line, line to the screen,
// until the exit key.
#pragma once

#include "pc/machine.h"
#include "serial/driver.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/window.h"

namespace term {

// Starts a terminal call on the port (null: keys and answers go nowhere): a
// cursor at 0 starts at the window's edge, a window off the screen is cut to
// it, and the BIOS cursor is placed.
void term_enter(TermState& s, serial::PortControlBlock* port);

// Emulator: key(uint16_t) handles one key that is not the exit key;
// receive(uint8_t) handles one received byte. Each pass takes at most one
// key and one byte; a pass that finds neither waits for the next event. The
// BIOS cursor catches up with the terminal's whenever the receive queue is
// empty and before a key is handled.
template <class Emulator>
void term_run(serial::PortControlBlock& port, Emulator& emulator) {
    TermState& s = term_state();
    term_enter(s, &port);
    pc::Cpu& cpu = pc::machine().cpu();
    for (;;) {
        bool busy = false;
        if (s.keyboard(1) != 0) {
            term_sync_cursor(s);
            uint16_t key = s.keyboard(0);
            if (key == s.exit_key) return;
            emulator.key(key);
            busy = true;
        }
        int16_t byte = serial::com_get_char(port);
        if (byte >= 0) {
            emulator.receive(uint8_t(byte));
            busy = true;
        } else {
            term_sync_cursor(s);
        }
        if (!busy) cpu.idle();
    }
}

}  // namespace term
