// The byte level of the ANSI, VT-100 and VT-52 emulators: received bytes
// become events, and each emulator is the table of what its events do.
//
// Events, as calls on the emulator:
//   print(byte)                 a byte 20h-FFh outside a sequence
//   control(byte)               a byte below 20h, other than an ESC that
//                               starts a sequence
//   escape(final, intermediate) ESC and the byte that ends it; intermediate
//                               is the byte 20h-2Fh between them, 0 for none
//                               and kManyIntermediates for more than one
//   sequence(final, params)     ESC [, the parameter text (NUL-terminated,
//                               at most 49 bytes) and the final byte, which
//                               is @ or a letter
//
// The hosts of the three emulators disagree in a few places; EscapeRules
// names them, and each emulator states its own.
#pragma once

#include <cstdint>

#include "term/params.h"

namespace term {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kManyIntermediates = 0xFF;

// A final byte of a control sequence: @ or a letter.
inline bool is_final_byte(uint8_t b) {
    return b == 0x40 || (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A);
}

struct EscapeRules {
    // An ESC in any state abandons the sequence in progress and starts a
    // new one. Otherwise an ESC right after ESC ends the escape as its final
    // byte, and one inside a control sequence is part of its text.
    bool esc_restarts;
    // ESC [ starts a control sequence; otherwise [ is an escape's final.
    bool control_sequences;
    // Bytes 20h-2Fh after ESC are intermediates that wait for the final
    // byte; otherwise the byte after ESC is always the final.
    bool intermediates;
    // Control bytes inside a sequence are carried out at once, as a
    // terminal does, and the sequence goes on; otherwise they are an
    // escape's final byte or part of a control sequence's text.
    bool controls_inside;
};

// Emulator provides `static constexpr EscapeRules kRules` and the four
// event calls. The emulator is passed to every feed rather than kept, so
// that it may be moved.
template <class Emulator>
class EscapeParser {
  public:
    void feed(uint8_t byte, Emulator& e) {
        if (state_ != State::Normal) [[unlikely]] {
            feed_sequence(byte, e);
        } else if (byte >= 0x20) [[likely]] {
            e.print(byte);
        } else if (byte != kEsc) {
            e.control(byte);
        } else {
            start();
        }
    }

  private:
    enum class State : uint8_t { Normal, Escape, Sequence };

    // Kept out of line, so that text, the bulk of what arrives, takes the
    // short way through feed.
    [[gnu::noinline]] void feed_sequence(uint8_t byte, Emulator& e) {
        constexpr EscapeRules rules = Emulator::kRules;
        if (byte == kEsc && rules.esc_restarts) {
            start();
            return;
        }
        if (rules.controls_inside && byte < 0x20 && byte != kEsc) {
            e.control(byte);
            return;
        }
        if (state_ == State::Escape) {
            escape_byte(byte, e);
            return;
        }
        if (is_final_byte(byte)) {
            state_ = State::Normal;
            e.sequence(byte, params_.text());
            return;
        }
        params_.append(byte);
    }

    void start() {
        params_.clear();
        intermediate_ = 0;
        state_ = State::Escape;
    }

    void escape_byte(uint8_t byte, Emulator& e) {
        constexpr EscapeRules rules = Emulator::kRules;
        if (rules.control_sequences && byte == '[' && intermediate_ == 0) {
            state_ = State::Sequence;
            return;
        }
        if (rules.intermediates && byte >= 0x20 && byte <= 0x2F) {
            intermediate_ = intermediate_ == 0 ? byte : kManyIntermediates;
            return;
        }
        state_ = State::Normal;
        e.escape(byte, intermediate_);
    }

    State state_ = State::Normal;
    uint8_t intermediate_ = 0;
    ParamBuffer params_;
};

}  // namespace term
