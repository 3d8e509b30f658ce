// The one terminal state record shared by every terminal call and port, and
// the table of exit keys.
#pragma once

#include <array>
#include <cstdint>

#include "serial/port_block.h"

namespace term {

// Called with 1: is a key waiting (0 when none)? With 0: read the key
// (scan code in the high byte, character in the low byte).
using KeyboardRoutine = uint16_t (*)(uint16_t function);

uint16_t kbd_service(uint16_t function);
// kbd_service, except that a key read that is in the exit-key table
// becomes the exit key.
uint16_t term_read_key(uint16_t function);

constexpr uint16_t kAltX = 0x2D00;
constexpr int16_t kAttributeNotTaken = -1;

struct TermState {
    KeyboardRoutine keyboard = kbd_service;
    uint16_t exit_key = kAltX;
    serial::PortControlBlock* port = nullptr;
    int16_t echo = 0;
    int16_t attribute = 7;
    int16_t row = 0;
    int16_t col = 0;
    int16_t bottom = 24;
    int16_t right = 79;
    int16_t top = 0;
    int16_t left = 0;
    int16_t saved_row = 0;
    int16_t saved_col = 0;
    int16_t cursor_keys = 0;
    int16_t region_top = 0;
    int16_t region_bottom = 24;
    int16_t current_attribute = kAttributeNotTaken;
    // VT-100 modes the host sets: characters written in the right column
    // wrap to the next line (DECAWM); cursor addresses count from the
    // scrolling region, which also bounds the cursor (DECOM).
    int16_t autowrap = 1;
    int16_t origin_mode = 0;

    uint8_t configured_attr() const { return uint8_t(attribute); }
    // The attribute for displayed characters and erasures, taken from the
    // configured one on first use.
    uint8_t take_current_attr() {
        if (current_attribute == kAttributeNotTaken) current_attribute = attribute;
        return uint8_t(current_attribute);
    }
};

// Whether reading `key` with the state's keyboard routine ends the loop.
bool term_is_exit_key(const TermState& s, uint16_t key);

struct ExitKeyTable {
    static constexpr int kMax = 32;
    std::array<uint16_t, kMax> keys{};
    uint16_t count = 0;
};

TermState& term_state();
ExitKeyTable& exit_keys();

// Installs the exit keys (at most 32 are taken); returns how many. With
// none, Alt-X alone ends the loops again.
uint16_t term_set_exit_keys(const uint16_t* keys, int count);

// Forgets every setting (a fresh program start).
void term_reset();

}  // namespace term
