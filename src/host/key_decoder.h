// The user's key presses, as the terminal sends them, to BIOS key codes
// (scan code << 8 | character) with the modifiers they were pressed with.
//
// Plain bytes are the US keyboard's keys with their scan codes; control
// bytes are Ctrl with a letter (or Enter, Tab, Esc, Backspace); ESC before a
// key, or the meta bit, is Alt. Escape sequences of xterm, the VT220, rxvt and
// the Linux console name the function, cursor and editing keys, with their
// Shift, Ctrl and Alt modifiers (CSI 1;5A is Ctrl-Up), and the keypad where
// the terminal is in keypad-transmit mode. The dedicated cursor block gives
// the enhanced keyboard's codes (Up is 48E0h), which the standard BIOS
// services show as 4800h. A lone Esc is told from the start of a sequence by
// waiting kEscapeWaitNs for the next byte; time comes from the caller, so the
// decoder runs on any clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct KeyEvent {
    uint16_t code;
    uint8_t modifiers;  // pc::kbd modifier bits

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
  public:
    static constexpr int64_t kEscapeWaitNs = 50'000'000;
    // Sequences longer than this are not keys; their bytes are dropped.
    static constexpr size_t kMaxSequence = 32;

    // `utf8`: bytes from 80h up are UTF-8 characters (shown as their CP437
    // byte) unless they cannot be; otherwise each is Alt with its low 7 bits.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    // Bytes that arrived at now_ns; the keys they complete go to `out`.
    void feed(std::string_view bytes, int64_t now_ns, std::vector<KeyEvent>& out);
    // When the bytes held for a possible sequence stop waiting; -1 if none.
    int64_t deadline() const { return held_.empty() ? -1 : last_ns_ + kEscapeWaitNs; }
    // From the deadline on, the held bytes are keys of their own.
    void expire(int64_t now_ns, std::vector<KeyEvent>& out);

  private:
    void drain(bool final, std::vector<KeyEvent>& out);

    bool utf8_;
    std::string held_;
    int64_t last_ns_ = 0;
};

}  // namespace host
