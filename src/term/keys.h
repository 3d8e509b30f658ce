// Key tables of the emulators and the sending of keys to the port.
#pragma once

#include <cstdint>
#include <span>

#include "pc/key_codes.h"
#include "term/state.h"

namespace term {

struct KeyBinding {
    uint16_t code;
    // What the key sends; null for the key that toggles local echo.
    const char* sends;
    // What it sends while the cursor-key mode is set; null: the same.
    const char* sends_in_cursor_key_mode = nullptr;
};

const KeyBinding* key_binding(std::span<const KeyBinding> table, uint16_t code);

// Queues bytes for the state's port; a full queue loses them.
void term_send(const TermState& s, const char* text);
void term_send_byte(const TermState& s, uint8_t byte);

// The key handling of VT-100 and VT-52: a bound key sends its string (or
// toggles echo); any other key sends its character byte, even a NUL, and
// with echo on shows it, a BS moving left without erasing.
void term_vt_key(TermState& s, std::span<const KeyBinding> table, uint16_t key);

// Moves the cursor one column left unless it is at the left column.
void term_back_space(TermState& s);

}  // namespace term
