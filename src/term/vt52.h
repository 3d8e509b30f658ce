// The VT-52 emulator: two-byte escape sequences (ESC and a letter) and
// direct cursor addressing (ESC Y row column), no parameters, no video
// attributes.
#pragma once

#include <cstdint>
#include <span>

#include "serial/port_block.h"
#include "term/keys.h"
#include "term/screen.h"
#include "term/state.h"

namespace term {

std::span<const KeyBinding> vt52_keys();

constexpr const char* kVt52Identity = "\x1b/Z";

// Performs one escape sequence; for Y, `address` holds the row and column
// bytes.
void vt52_execute(uint8_t final, const uint8_t* address, TermState& s);

class Vt52Terminal {
  public:
    // Takes the screen as it is now: a terminal call does not change it.
    explicit Vt52Terminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key) { term_vt_key(s_, vt52_keys(), key); }
    void receive(uint8_t byte);

  private:
    enum class State { Normal, Escape, AddressRow, AddressColumn };
    TermState& s_;
    ScreenRef screen_;
    State state_ = State::Normal;
    uint8_t address_[3] = {};
};

void term_vt52(serial::PortControlBlock& port);

}  // namespace term
