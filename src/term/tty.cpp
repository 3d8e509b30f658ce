/*
 * Runs a plain teletype on the shared state, with typed characters going out in key and received
 * bytes shown in receive.
 */
#include "term/tty.h"

#include "term/keys.h"
#include "term/loop.h"
#include "term/window.h"

namespace term {

void TtyTerminal::key(uint16_t key) {
    uint8_t ch = uint8_t(key);
    // Keys without a character, such as function keys, send nothing.
    if (ch == 0) return;
    term_send_byte(s_, ch);
    if (s_.echo) term_display_byte(ch, s_);
}

void TtyTerminal::receive(uint8_t byte) {
    term_show_byte(byte, s_, screen_);
}

uint16_t term_tty(serial::PortControlBlock& port) {
    TtyTerminal tty(term_state());
    return term_run(port, tty);
}

}  // namespace term
