// The TTY emulator: keys go out as their characters, received bytes go to
// the window teletype untranslated.
#pragma once

#include <cstdint>

#include "serial/port_block.h"
#include "term/screen.h"
#include "term/state.h"

namespace term {

class TtyTerminal {
  public:
    static constexpr const char* kTerminalType = "dumb";
    // Takes the screen as it is now: a terminal call does not change it.
    explicit TtyTerminal(TermState& s) : s_(s), screen_(scr_screen()) {}
    void key(uint16_t key);
    void receive(uint8_t byte);

  private:
    TermState& s_;
    ScreenRef screen_;
};

// The TTY terminal call on the port: what term_run returns.
uint16_t term_tty(serial::PortControlBlock& port);

}  // namespace term
