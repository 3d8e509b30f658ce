#include "term/vt100.h"

#include <algorithm>
#include <cstring>

#include "term/ansi.h"
#include "term/loop.h"
#include "term/moves.h"
#include "term/screen.h"
#include "term/window.h"

namespace term {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kMonochromeMode = 7;

constexpr KeyBinding kVt100Keys[] = {
    {0x3B00, "\x1bOP"},            // F1 = PF1
    {0x3C00, "\x1bOQ"},            // F2 = PF2
    {0x3D00, "\x1bOR"},            // F3 = PF3
    {0x3E00, "\x1bOS"},            // F4 = PF4
    {0x4800, "\x1b[A", "\x1bOA"},  // Up
    {0x5000, "\x1b[B", "\x1bOB"},  // Down
    {0x4D00, "\x1b[C", "\x1bOC"},  // Right
    {0x4B00, "\x1b[D", "\x1bOD"},  // Left
    {0x4700, "\x1b[H"},            // Home
    {0x4F00, "\x1b[K"},            // End
    {0x5300, "\x7f"},              // Del
    // The keypad with Num Lock on, in application mode.
    {0x5230, "\x1bOp"},
    {0x4F31, "\x1bOq"},
    {0x5032, "\x1bOr"},
    {0x5133, "\x1bOs"},
    {0x4B34, "\x1bOt"},
    {0x4C35, "\x1bOu"},
    {0x4D36, "\x1bOv"},
    {0x4737, "\x1bOw"},
    {0x4838, "\x1bOx"},
    {0x4939, "\x1bOy"},
    {0x4A2D, "\x1bOm"},  // keypad -
    {0x372A, "\x1bOl"},  // keypad *
    {0x4E2B, "\x1bOM"},  // keypad +
    {0xE00D, "\x1bOM"},  // keypad Enter
    {kKeyAltE, nullptr},
};

// The parameter of J and K, after an optional leading ?.
int16_t erase_param(const char* params) {
    if (*params == '?') ++params;
    return first_param(params, 0);
}

void erase_display(TermState& s, int16_t p) {
    uint8_t attr = s.take_current_attr();
    switch (p) {
        case 0:
            term_clear_span(s.row, s.col, s.right, attr);
            term_clear_rows(s, int16_t(s.row + 1), s.bottom, attr);
            break;
        case 1:
            term_clear_rows(s, s.top, int16_t(s.row - 1), attr);
            term_clear_span(s.row, s.left, s.col, attr);
            break;
        case 2:
            term_clear_rows(s, s.top, s.bottom, attr);
            break;
        default:
            break;
    }
}

void erase_line(TermState& s, int16_t p) {
    uint8_t attr = s.take_current_attr();
    switch (p) {
        case 0:
            term_clear_span(s.row, s.col, s.right, attr);
            break;
        case 1:
            term_clear_span(s.row, s.left, s.col, attr);
            break;
        case 2:
            term_clear_span(s.row, s.left, s.right, attr);
            break;
        default:
            break;
    }
}

uint8_t rendition(uint8_t attr, int16_t param, const TermState& s) {
    switch (param) {
        case 0:
            return s.configured_attr();
        case 1:
            return attr | 0x08;
        case 4:
            // Monochrome adapters can underline; colour ones brighten.
            return attr | (scr_set_mode(0xFF) == kMonochromeMode ? 0x01 : 0x08);
        case 5:
            return attr | 0x80;
        case 7:
            return ansi_rendition(attr, 7);
        default:
            return attr;
    }
}

void select_rendition(TermState& s, const char* params) {
    uint8_t attr = s.take_current_attr();
    if (*params == '\0') {
        attr = rendition(attr, 0, s);
    } else {
        for (const char* p = params; p;) {
            int16_t v = 0;
            p = ansi_next_param(p, &v);
            attr = rendition(attr, v, s);
        }
    }
    s.current_attribute = attr;
}

// A region needs two lines at least; anything else is refused, as on the
// terminal, and the region stays as it was.
void set_region(TermState& s, const char* params) {
    int16_t top = 1;
    int16_t bottom = int16_t(s.bottom + 1);
    const char* rest = ansi_next_param(params, &top);
    if (rest) ansi_next_param(rest, &bottom);
    if (top != 0) --top;
    if (bottom != 0) --bottom;
    if (top < 0 || top >= bottom) return;
    s.region_top = top;
    s.region_bottom = bottom;
}

// Scrolls the scrolling region, or where it lies outside the window the
// window itself, by one line.
void scroll_region(TermState& s, uint16_t direction) {
    int16_t top = std::max(s.region_top, s.top);
    int16_t bottom = std::min(s.region_bottom, s.bottom);
    if (top > bottom) {
        top = s.top;
        bottom = s.bottom;
    }
    scr_scroll(direction, top, s.left, bottom, s.right, 1, s.take_current_attr());
}

}  // namespace

std::span<const KeyBinding> vt100_keys() {
    return kVt100Keys;
}

void vt100_execute(uint8_t final, const char* params, TermState& s) {
    if (csi_cursor_move(s, final, params)) return;
    switch (final) {
        case '7':
            save_cursor(s);
            break;
        case '8':
            restore_cursor(s);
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
        case 'J':
            erase_display(s, erase_param(params));
            break;
        case 'K':
            erase_line(s, erase_param(params));
            break;
        case 'c':
            term_send(s, kVt100Identity);
            break;
        case 'h':
            if (std::strncmp(params, "?1", 2) == 0) s.cursor_keys = 1;
            break;
        case 'l':
            if (std::strncmp(params, "?1", 2) == 0) s.cursor_keys = 0;
            break;
        case 'm':
            select_rendition(s, params);
            break;
        case 'r':
            set_region(s, params);
            break;
        default:
            break;
    }
}

void Vt100Terminal::escape(uint8_t byte) {
    switch (byte) {
        case '7':
        case '8':
            vt100_execute(byte, "", s_);
            break;
        case 'D':
            if (s_.row + 1 <= s_.bottom) {
                s_.row = scr_cursor_down(1);
            } else {
                scroll_region(s_, SCROLL_UP);
            }
            break;
        case 'E':
            if (s_.row + 1 <= s_.bottom) s_.row = scr_cursor_down(1);
            s_.col = s_.left;
            term_place_cursor(s_);
            break;
        case 'M':
            if (s_.row - 1 >= s_.top) {
                s_.row = scr_cursor_up(1);
            } else {
                scroll_region(s_, SCROLL_DOWN);
            }
            break;
        case 'Z':
            term_send(s_, kVt100Identity);
            break;
        default:
            break;
    }
}

void Vt100Terminal::receive(uint8_t byte) {
    if (byte == kEsc) {
        term_sync_cursor(s_);
        params_.clear();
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
            if (byte == '[') {
                state_ = State::Sequence;
            } else {
                state_ = State::Normal;
                escape(byte);
            }
            break;
        case State::Sequence:
            if (is_final_byte(byte)) {
                state_ = State::Normal;
                vt100_execute(byte, params_.text(), s_);
            } else {
                params_.append(byte);
            }
            break;
    }
}

void term_vt100(serial::PortControlBlock& port) {
    TermState& s = term_state();
    s.take_current_attr();
    Vt100Terminal vt100(s);
    term_run(port, vt100);
}

}  // namespace term
