// The VT-100 emulator: PF1-PF4, cursor keys in two modes and the keypad in
// application mode; index, reverse index, next line, cursor save and
// restore, identify; the ANSI cursor and editing sequences with selective
// erasing, the scrolling region, the cursor-key mode and the attributes
// answer.
#pragma once

#include <cstdint>
#include <span>

#include "serial/port_block.h"
#include "term/escape_parser.h"
#include "term/keys.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/window.h"

namespace term {

std::span<const KeyBinding> vt100_keys();

// The answer to ESC Z and to a control sequence with final c.
constexpr const char* kVt100Identity = "\x1b[?1;2c";

// Performs one control sequence, or ESC 7 and ESC 8 given as finals '7'
// and '8' with an empty text. Parameters are read with ansi_next_param.
void vt100_execute(uint8_t final, const char* params, TermState& s);

// The rows that line feeds, index and reverse index scroll: the scrolling
// region as far as it lies in the window, or the window when none of it
// does.
struct ScrollMargins {
    int16_t top, bottom;
};
ScrollMargins vt100_margins(const TermState& s);

class Vt100Terminal {
  public:
    static constexpr const char* kTerminalType = "vt100";
    // As a VT-100 reads its line: ESC abandons a sequence anywhere,
    // intermediates such as the ( of a character set or the # of the
    // alignment pattern wait for their final byte, and control bytes inside
    // a sequence act at once.
    static constexpr EscapeRules kRules = {.esc_restarts = true,
                                           .control_sequences = true,
                                           .intermediates = true,
                                           .controls_inside = true};

    // Takes the screen as it is now: a terminal call does not change it.
    explicit Vt100Terminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key) { term_vt_key(s_, vt100_keys(), key); }
    void receive(uint8_t byte) { parser_.feed(byte, *this); }

    void print(uint8_t byte);
    void control(uint8_t byte);
    void escape(uint8_t final, uint8_t intermediate);
    void sequence(uint8_t final, const char* params);

  private:
    void line_feed();
    TermState& s_;
    ScreenRef screen_;
    EscapeParser<Vt100Terminal> parser_;
    // A character went into the right column: the cursor stays on it, and
    // the next printable character wraps to the next line first.
    bool wrap_pending_ = false;
};

// The VT-100 terminal call on the port: what term_run returns.
uint16_t term_vt100(serial::PortControlBlock& port);

}  // namespace term
