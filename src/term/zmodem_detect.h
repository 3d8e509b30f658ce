// Watches the bytes a terminal call receives for the far end starting a
// ZMODEM session: a hex ZRQINIT (its sender, sz) or ZRINIT (its receiver,
// rz), whole with its CRC and line end, as "**", ZDLE, 'B', fourteen hex
// digits, CR and LF. It only watches: the bytes go to the emulator as
// before, except the LF that completes a header.
#pragma once

#include <cstdint>

namespace term {

class ZmodemDetector {
  public:
    // The code the terminal call ends with (codes/terminal_codes.h) when
    // this byte completes a header; 0 otherwise.
    uint16_t take(uint8_t byte) {
        // Outside a header only a pad can begin one: ordinary text stops here.
        if (state_ == State::Idle && (byte & 0x7F) != kPad) return 0;
        return take_in_header(byte);
    }

  private:
    enum class State { Idle, Pad, Pads, Dle, Hex, Cr, Lf };
    static constexpr int kHexDigits = 14;  // type, four data bytes, CRC-16
    static constexpr uint8_t kPad = '*';

    uint16_t take_in_header(uint8_t byte);

    // A byte that does not go on with a header may begin the next one.
    void restart(uint8_t low);
    bool header_sound() const;

    State state_ = State::Idle;
    int digits_ = 0;
    uint8_t raw_[kHexDigits / 2] = {};
};

}  // namespace term
