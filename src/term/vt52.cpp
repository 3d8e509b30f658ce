#include "term/vt52.h"

#include "term/loop.h"
#include "term/moves.h"
#include "term/screen.h"
#include "term/window.h"

namespace term {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kAddressBias = 0x20;

constexpr KeyBinding kVt52Keys[] = {
    {0x3B00, "\x1bP"},  // F1
    {0x3C00, "\x1bQ"},  // F2
    {0x3D00, "\x1bR"},  // F3
    {0x3E00, "\x1bS"},  // F4
    {0x4700, "\x1bH"},  // Home
    // Cursor keys: the ESC O forms until the host sets the cursor-key mode.
    {0x4800, "\x1bOA",
     "\x1b"
     "A"},
    {0x5000, "\x1bOB",
     "\x1b"
     "B"},
    {0x4D00, "\x1bOC",
     "\x1b"
     "C"},
    {0x4B00, "\x1bOD",
     "\x1b"
     "D"},
    {0x5300, "\x7f"},  // Del
    // The keypad with Num Lock on, in alternate keypad mode.
    {0x5230, "\x1b?p"},
    {0x4F31, "\x1b?q"},
    {0x5032, "\x1b?r"},
    {0x5133, "\x1b?s"},
    {0x4B34, "\x1b?t"},
    {0x4C35, "\x1b?u"},
    {0x4D36, "\x1b?v"},
    {0x4737, "\x1b?w"},
    {0x4838, "\x1b?x"},
    {0x4939, "\x1b?y"},
    {0x4A2D, "\x1b?m"},  // keypad -
    {0x372A, "\x1b?l"},  // keypad *
    {0x4E2B, "\x1b?M"},  // keypad +
    {0xE00D, "\x1b?M"},  // keypad Enter
    {kKeyAltE, nullptr},
};

// A window coordinate from an address byte; anything past the far edge,
// or before the near one, lands on the far edge.
int16_t address_coord(uint8_t byte, int16_t first, int16_t last) {
    uint16_t offset = uint16_t(byte - kAddressBias);
    return offset > uint16_t(last - first) ? last : int16_t(first + offset);
}

}  // namespace

std::span<const KeyBinding> vt52_keys() {
    return kVt52Keys;
}

void vt52_execute(uint8_t final, const uint8_t* address, TermState& s) {
    switch (final) {
        case 'A':
            move_up(s, 1);
            break;
        case 'B':
            move_down(s, 1);
            break;
        case 'C':
            move_right(s, 1);
            break;
        case 'D':
            move_left(s, 1);
            break;
        case 'H':
            s.row = s.top;
            s.col = s.left;
            term_place_cursor(s);
            break;
        case 'I':
            if (s.row - 1 >= s.top) {
                s.row = scr_cursor_up(1);
            } else {
                scr_scroll(SCROLL_DOWN, s.top, s.left, s.bottom, s.right, 1, s.configured_attr());
            }
            break;
        case 'J':
            term_clear_span(s.row, s.col, s.right, s.configured_attr());
            term_clear_rows(s, int16_t(s.row + 1), s.bottom, s.configured_attr());
            break;
        case 'K':
            term_clear_span(s.row, s.col, s.right, s.configured_attr());
            break;
        case 'Y':
            s.row = address_coord(address[0], s.top, s.bottom);
            s.col = address_coord(address[1], s.left, s.right);
            term_place_cursor(s);
            break;
        case 'Z':
            term_send(s, kVt52Identity);
            break;
        case '=':
            s.cursor_keys = 1;
            break;
        case '>':
            s.cursor_keys = 0;
            break;
        default:
            break;
    }
}

void Vt52Terminal::receive(uint8_t byte) {
    if (byte == kEsc) {
        term_sync_cursor(s_);
        address_[0] = address_[1] = address_[2] = 0;
        state_ = State::Escape;
        return;
    }
    switch (state_) {
        case State::Normal:
            if (byte == kBs) {
                term_back_space(s_);
            } else {
                term_show_byte(byte, s_, screen_);
            }
            break;
        case State::Escape:
            if (byte == 'Y') {
                state_ = State::AddressRow;
            } else {
                state_ = State::Normal;
                vt52_execute(byte, address_, s_);
            }
            break;
        case State::AddressRow:
            address_[0] = byte;
            state_ = State::AddressColumn;
            break;
        case State::AddressColumn:
            address_[1] = byte;
            address_[2] = 0;
            state_ = State::Normal;
            vt52_execute('Y', address_, s_);
            break;
    }
}

void term_vt52(serial::PortControlBlock& port) {
    Vt52Terminal vt52(term_state());
    term_run(port, vt52);
}

}  // namespace term
