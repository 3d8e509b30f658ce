// The ANSI emulator: PC cursor and editing keys as ANSI sequences, and the
// ANSI control sequences (cursor addressing and movement, erasing, line and
// character editing, colours, cursor save and restore) from the host.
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

std::span<const KeyBinding> ansi_keys();

// Performs one control sequence with its final byte and parameter text.
void ansi_execute(uint8_t final, const char* params, TermState& s);

class AnsiTerminal {
  public:
    static constexpr const char* kTerminalType = "ansi";
    // Only ESC [ means anything after ESC: any other byte there is lost,
    // and everything up to the final byte, ESC included, is parameter text.
    static constexpr EscapeRules kRules = {.esc_restarts = false,
                                           .control_sequences = true,
                                           .intermediates = false,
                                           .controls_inside = false};

    // Takes the screen as it is now: a terminal call does not change it.
    explicit AnsiTerminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key);
    void receive(uint8_t byte) { parser_.feed(byte, *this); }

    void print(uint8_t byte) { term_show_byte(byte, s_, screen_); }
    void control(uint8_t byte) { term_show_byte(byte, s_, screen_); }
    void escape(uint8_t, uint8_t) {}
    void sequence(uint8_t final, const char* params) {
        term_sync_cursor(s_);
        ansi_execute(final, params, s_);
    }

  private:
    TermState& s_;
    ScreenRef screen_;
    EscapeParser<AnsiTerminal> parser_;
};

// The ANSI terminal call on the port: what term_run returns.
uint16_t term_ansi(serial::PortControlBlock& port);

// The PC attribute after one ANSI graphic-rendition parameter.
uint8_t ansi_rendition(uint8_t attr, int16_t param, const TermState& s);

}  // namespace term
