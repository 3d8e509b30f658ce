/*
 * Emulates a VT-52 on the shared window state, with a table for its keys and vt52_execute for its
 * escape finals. Received bytes go to the escape parser, which works with control and escape here.
 * ESC Y is the exception: the two bytes after it bypass the parser and are collected as row and
 * column before the cursor moves. Erasing and scrolling use the configured attribute.
 */
#include "term/vt52.h"

#include "term/loop.h"
#include "term/moves.h"
#include "term/screen.h"
#include "term/window.h"

namespace term {

namespace {

namespace key = pc::key;

constexpr uint8_t kBs = 0x08;
constexpr uint8_t kAddressBias = 0x20;

// The cursor-key strings are split because A to D are hex digits and would otherwise be read as
// part of the \x1b escape.
constexpr KeyBinding kVt52Keys[] = {
    {key::kF1, "\x1bP"},
    {key::kF2, "\x1bQ"},
    {key::kF3, "\x1bR"},
    {key::kF4, "\x1bS"},
    {key::kHome, "\x1bH"},
    // Cursor keys: the ESC O forms until the host sets the cursor-key mode.
    {key::kUp, "\x1bOA",
     "\x1b"
     "A"},
    {key::kDown, "\x1bOB",
     "\x1b"
     "B"},
    {key::kRight, "\x1bOC",
     "\x1b"
     "C"},
    {key::kLeft, "\x1bOD",
     "\x1b"
     "D"},
    {key::kDel, "\x7f"},
    // The keypad with Num Lock on, in alternate keypad mode.
    {key::kPad0, "\x1b?p"},
    {key::kPad1, "\x1b?q"},
    {key::kPad2, "\x1b?r"},
    {key::kPad3, "\x1b?s"},
    {key::kPad4, "\x1b?t"},
    {key::kPad5, "\x1b?u"},
    {key::kPad6, "\x1b?v"},
    {key::kPad7, "\x1b?w"},
    {key::kPad8, "\x1b?x"},
    {key::kPad9, "\x1b?y"},
    {key::kPadMinus, "\x1b?m"},
    {key::kPadStar, "\x1b?l"},
    {key::kPadPlus, "\x1b?M"},
    {key::kPadEnter, "\x1b?M"},
    {key::kAltE, nullptr},
};

// A window coordinate from an address byte; anything past the far edge,
// or before the near one, lands on the far edge.
int16_t address_coord(uint8_t byte, int16_t first, int16_t last) {
    // The 16-bit cast wraps bytes below 20h to large offsets, 1Fh to FFFFh, so one comparison
    // covers both edges. With rows 0 to 24, 25h gives row 5, and 60h, offset 64, gives row 24.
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
            // On the window's top row the text scrolls down instead and the cursor row stays.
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
            // The address bytes are read for this final alone, so both must be in place before the
            // call.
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
    if (address_state_ != Address::None) [[unlikely]] {
        // While an address is awaited, control bytes count as coordinates too. ESC alone drops the
        // half-read address and goes on to the parser, where it can begin a new sequence.
        if (byte != kEsc) {
            take_address(byte);
            return;
        }
        address_state_ = Address::None;
    }
    parser_.feed(byte, *this);
}

void Vt52Terminal::take_address(uint8_t byte) {
    if (address_state_ == Address::Row) {
        address_[0] = byte;
        address_state_ = Address::Column;
    } else {
        address_[1] = byte;
        // With the state back at None, the next byte goes to the parser again. In a window that
        // starts at 0, 0, the bytes 25h and 2Ah put the cursor at row 5, column 10.
        address_state_ = Address::None;
        vt52_execute('Y', address_, s_);
    }
}

void Vt52Terminal::control(uint8_t byte) {
    if (byte == kBs) {
        term_back_space(s_);
    } else {
        term_show_byte(byte, s_, screen_);
    }
}

void Vt52Terminal::escape(uint8_t final, uint8_t) {
    term_sync_cursor(s_);
    if (final == 'Y') {
        address_[0] = address_[1] = 0;
        // The move has to wait: neither coordinate has arrived yet, and receive takes the next two
        // bytes for them.
        address_state_ = Address::Row;
    } else {
        vt52_execute(final, address_, s_);
    }
}

uint16_t term_vt52(serial::PortControlBlock& port) {
    // A half-read address lives in this object and ends with the call, while the cursor-key mode
    // is kept in the shared state.
    Vt52Terminal vt52(term_state());
    return term_run(port, vt52);
}

}  // namespace term
