#include "term/ansi.h"

#include "term/loop.h"
#include "term/moves.h"
#include "term/screen.h"
#include "term/window.h"

namespace term {

namespace {

constexpr uint8_t kEsc = 0x1B;

constexpr KeyBinding kAnsiKeys[] = {
    {0x4800, "\x1b[A"},         // Up
    {0x5000, "\x1b[B"},         // Down
    {0x4D00, "\x1b[C"},         // Right
    {0x4B00, "\x1b[D"},         // Left
    {0x4700, "\x1b[H"},         // Home
    {0x4F00, "\x1b[K"},         // End
    {0x5300, "\x7f"},           // Del
    {0x7600, "\x1b[H\x1b[2J"},  // Ctrl-PgDn
    {0x7700, "\x1b[L"},         // Ctrl-Home
    {0x8400, "\x1b[M"},         // Ctrl-PgUp
    {kKeyAltE, nullptr},
};

// ANSI colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan,
// white) as PC colour bits.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t reverse(uint8_t a) {
    return uint8_t((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

void select_rendition(TermState& s, const char* params) {
    uint8_t attr = s.take_current_attr();
    if (*params == '\0') {
        attr = ansi_rendition(attr, 0);
    } else {
        for (const char* p = params; p;) {
            int16_t v = 0;
            p = ansi_next_param(p, &v);
            attr = ansi_rendition(attr, v);
        }
    }
    s.current_attribute = attr;
}

}  // namespace

std::span<const KeyBinding> ansi_keys() {
    return kAnsiKeys;
}

uint8_t ansi_rendition(uint8_t attr, int16_t param) {
    switch (param) {
        case 0:
            return kDefaultAttribute;
        case 1:
            return attr | 0x08;
        case 5:
            return attr | 0x80;
        case 7:
            return reverse(attr);
        case 8:
            return 0x00;
        default:
            break;
    }
    if (param >= 30 && param <= 37) return uint8_t((attr & 0xF8) | kPcColour[param - 30]);
    if (param >= 40 && param <= 47) return uint8_t((attr & 0x8F) | (kPcColour[param - 40] << 4));
    return attr;
}

void ansi_execute(uint8_t final, const char* params, TermState& s) {
    if (csi_cursor_move(s, final, params)) return;
    switch (final) {
        case 'J':
            term_clear_rows(s, s.top, s.bottom, s.take_current_attr());
            s.row = s.top;
            s.col = s.left;
            term_place_cursor(s);
            break;
        case 'K':
            term_clear_span(s.row, s.col, s.right, s.take_current_attr());
            break;
        case '@':
            term_insert_chars(s, first_param(params, 1));
            break;
        case 'P':
            term_delete_chars(s, first_param(params, 1));
            break;
        case 'L':
            term_insert_lines(s, first_param(params, 1));
            break;
        case 'M':
            term_delete_lines(s, first_param(params, 1));
            break;
        case 'm':
            select_rendition(s, params);
            break;
        case 's':
            save_cursor(s);
            break;
        case 'u':
            restore_cursor(s);
            break;
        default:
            break;
    }
}

void AnsiTerminal::receive(uint8_t byte) {
    switch (state_) {
        case State::Normal:
            if (byte == kEsc) {
                term_sync_cursor(s_);
                params_.clear();
                state_ = State::Escape;
            } else {
                term_show_byte(byte, s_, screen_);
            }
            break;
        case State::Escape:
            state_ = byte == '[' ? State::Sequence : State::Normal;
            break;
        case State::Sequence:
            if (is_final_byte(byte)) {
                state_ = State::Normal;
                ansi_execute(byte, params_.text(), s_);
            } else {
                params_.append(byte);
            }
            break;
    }
}

void AnsiTerminal::key(uint16_t key) {
    uint8_t ch = uint8_t(key);
    if (ch != 0) {
        term_send_byte(s_, ch);
        if (s_.echo) term_display_byte(ch, s_);
        return;
    }
    const KeyBinding* b = key_binding(kAnsiKeys, key);
    if (b == nullptr) return;
    if (b->sends == nullptr) {
        s_.echo = !s_.echo;
    } else {
        term_send(s_, b->sends);
    }
}

void term_ansi(serial::PortControlBlock& port) {
    TermState& s = term_state();
    s.take_current_attr();
    AnsiTerminal ansi(s);
    term_run(port, ansi);
}

}  // namespace term
