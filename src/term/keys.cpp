/*
 * Looks keys up in an emulator's table and sends their strings or bytes to the port held in the
 * state. With no port set nothing is sent, yet echo and cursor movement still take place.
 */
#include "term/keys.h"

#include "serial/driver.h"
#include "term/window.h"

namespace term {

const KeyBinding* key_binding(std::span<const KeyBinding> table, uint16_t code) {
    // The first match wins, so a later entry with the same code is not reached.
    for (const KeyBinding& b : table)
        if (b.code == code) return &b;
    return nullptr;
}

void term_send(const TermState& s, const char* text) {
    if (s.port) serial::com_put_string(*s.port, text);
}

void term_send_byte(const TermState& s, uint8_t byte) {
    if (s.port) serial::com_put_char(*s.port, byte);
}

void term_back_space(TermState& s) {
    if (s.col != s.left) --s.col;
    term_place_cursor(s);
}

void term_vt_key(TermState& s, std::span<const KeyBinding> table, uint16_t key) {
    if (const KeyBinding* b = key_binding(table, key)) {
        // Tested before the cursor-key mode, so the echo toggle sends nothing in either mode and
        // term_send is not given this null.
        if (b->sends == nullptr) {
            s.echo = !s.echo;
        } else if (s.cursor_keys && b->sends_in_cursor_key_mode) {
            term_send(s, b->sends_in_cursor_key_mode);
        } else {
            term_send(s, b->sends);
        }
        return;
    }
    uint8_t ch = uint8_t(key);
    term_send_byte(s, ch);
    if (!s.echo) return;
    if (ch == 0x08) {
        term_back_space(s);
    } else {
        term_display_byte(ch, s);
    }
}

}  // namespace term
