// The VT-52 emulator: two-byte escape sequences (ESC and a letter) and
// direct cursor addressing (ESC Y row column), no parameters, no video
// attributes.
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

std::span<const KeyBinding> vt52_keys();

constexpr const char* kVt52Identity = "\x1b/Z";

// Performs one escape sequence; for Y, `address` holds the row and column
// bytes.
void vt52_execute(uint8_t final, const uint8_t* address, TermState& s);

class Vt52Terminal {
  public:
    static constexpr const char* kTerminalType = "vt52";
    // Every escape is ESC and one byte; ESC Y then takes its row and column
    // bytes here, whatever they are, unless an ESC starts anew.
    static constexpr EscapeRules kRules = {.esc_restarts = true,
                                           .control_sequences = false,
                                           .intermediates = false,
                                           .controls_inside = false};

    // Takes the screen as it is now: a terminal call does not change it.
    explicit Vt52Terminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key) { term_vt_key(s_, vt52_keys(), key); }
    void receive(uint8_t byte);

    void print(uint8_t byte) { term_show_byte(byte, s_, screen_); }
    void control(uint8_t byte);
    void escape(uint8_t final, uint8_t intermediate);
    void sequence(uint8_t, const char*) {}

  private:
    enum class Address { None, Row, Column };
    void take_address(uint8_t byte);
    TermState& s_;
    ScreenRef screen_;
    EscapeParser<Vt52Terminal> parser_;
    Address address_state_ = Address::None;
    uint8_t address_[3] = {};
};

// The VT-52 terminal call on the port: what term_run returns.
uint16_t term_vt52(serial::PortControlBlock& port);

}  // namespace term
