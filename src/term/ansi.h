// The ANSI emulator: PC cursor and editing keys as ANSI sequences, and the
// ANSI control sequences (cursor addressing and movement, erasing, line and
// character editing, colours, cursor save and restore) from the host.
#pragma once

#include <cstdint>
#include <span>

#include "serial/port_block.h"
#include "term/keys.h"
#include "term/params.h"
#include "term/screen.h"
#include "term/state.h"

namespace term {

std::span<const KeyBinding> ansi_keys();

// Performs one control sequence with its final byte and parameter text.
void ansi_execute(uint8_t final, const char* params, TermState& s);

class AnsiTerminal {
  public:
    // Takes the screen as it is now: a terminal call does not change it.
    explicit AnsiTerminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key);
    void receive(uint8_t byte);

  private:
    enum class State { Normal, Escape, Sequence };
    TermState& s_;
    ScreenRef screen_;
    State state_ = State::Normal;
    ParamBuffer params_;
};

void term_ansi(serial::PortControlBlock& port);

// A final byte of a control sequence: @ or a letter.
inline bool is_final_byte(uint8_t b) {
    return b == 0x40 || (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A);
}

// The PC attribute after one ANSI graphic-rendition parameter.
uint8_t ansi_rendition(uint8_t attr, int16_t param);

}  // namespace term
