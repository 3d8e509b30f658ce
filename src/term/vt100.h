// The VT-100 emulator: PF1-PF4, cursor keys in two modes and the keypad in
// application mode; index, reverse index, next line, cursor save and
// restore, identify; the ANSI cursor and editing sequences with selective
// erasing, the scrolling region, the cursor-key mode and the attributes
// answer.
#pragma once

#include <cstdint>
#include <span>

#include "serial/port_block.h"
#include "term/keys.h"
#include "term/params.h"
#include "term/screen.h"
#include "term/state.h"

namespace term {

std::span<const KeyBinding> vt100_keys();

// The answer to ESC Z and to a control sequence with final c.
constexpr const char* kVt100Identity = "\x1b[?1;2c";

// Performs one control sequence, or ESC 7 and ESC 8 given as finals '7'
// and '8' with an empty text. Parameters are read with ansi_next_param.
void vt100_execute(uint8_t final, const char* params, TermState& s);

class Vt100Terminal {
  public:
    // Takes the screen as it is now: a terminal call does not change it.
    explicit Vt100Terminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key) { term_vt_key(s_, vt100_keys(), key); }
    void receive(uint8_t byte);

  private:
    enum class State { Normal, Escape, Sequence };
    void escape(uint8_t byte);
    TermState& s_;
    ScreenRef screen_;
    State state_ = State::Normal;
    ParamBuffer params_;
};

void term_vt100(serial::PortControlBlock& port);

}  // namespace term
