#include "term/vt100.h"

#include <algorithm>
#include <cstring>

#include "term/loop.h"
#include "term/moves.h"
#include "term/params.h"
#include "term/rendition.h"
#include "term/window.h"

namespace term {

namespace {

namespace key = pc::key;

constexpr uint8_t kBs = 0x08;
constexpr uint8_t kHt = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kVt = 0x0B;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kAlignmentChar = 'E';

constexpr KeyBinding kVt100Keys[] = {
    {key::kF1, "\x1bOP"},
    {key::kF2, "\x1bOQ"},
    {key::kF3, "\x1bOR"},
    {key::kF4, "\x1bOS"},
    {key::kUp, "\x1b[A", "\x1bOA"},
    {key::kDown, "\x1b[B", "\x1bOB"},
    {key::kRight, "\x1b[C", "\x1bOC"},
    {key::kLeft, "\x1b[D", "\x1bOD"},
    {key::kHome, "\x1b[H"},
    {key::kEnd, "\x1b[K"},
    {key::kDel, "\x7f"},
    // The keypad with Num Lock on, in application mode.
    {key::kPad0, "\x1bOp"},
    {key::kPad1, "\x1bOq"},
    {key::kPad2, "\x1bOr"},
    {key::kPad3, "\x1bOs"},
    {key::kPad4, "\x1bOt"},
    {key::kPad5, "\x1bOu"},
    {key::kPad6, "\x1bOv"},
    {key::kPad7, "\x1bOw"},
    {key::kPad8, "\x1bOx"},
    {key::kPad9, "\x1bOy"},
    {key::kPadMinus, "\x1bOm"},
    {key::kPadStar, "\x1bOl"},
    {key::kPadPlus, "\x1bOM"},
    {key::kPadEnter, "\x1bOM"},
    {key::kAltE, nullptr},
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
            return reverse_video(attr);
        default:
            return attr;
    }
}

// A region needs two lines at least; anything else is refused, as on the
// terminal, and the region stays as it was.
void set_region(TermState& s, const char* params) {
    int16_t top = 1;
    int16_t bottom = int16_t(s.bottom + 1);
    first_two_params(params, &top, &bottom);
    if (top != 0) --top;
    if (bottom != 0) --bottom;
    if (top < 0 || top >= bottom) return;
    s.region_top = top;
    s.region_bottom = bottom;
}

void scroll_region(TermState& s, uint16_t direction) {
    ScrollMargins m = vt100_margins(s);
    scr_scroll(direction, m.top, s.left, m.bottom, s.right, 1, s.take_current_attr());
}

// The first row the cursor may be addressed to and the last, and the row
// that cursor addresses count from.
ScrollMargins cursor_bounds(const TermState& s) {
    return s.origin_mode ? vt100_margins(s) : ScrollMargins{s.top, s.bottom};
}

void home(TermState& s) {
    s.row = cursor_bounds(s).top;
    s.col = s.left;
    term_place_cursor(s);
}

// Cursor position in origin mode: rows count from the region's top and
// stop at its bottom.
void move_in_region(TermState& s, const char* params) {
    int16_t row = 1;
    int16_t col = 1;
    first_two_params(params, &row, &col);
    ScrollMargins m = vt100_margins(s);
    s.row = int16_t(std::min<int32_t>(m.top + std::max<int16_t>(row, 1) - 1, m.bottom));
    s.col = int16_t(std::min<int32_t>(s.left + std::max<int16_t>(col, 1) - 1, s.right));
    term_place_cursor(s);
}

// Cursor moves by a count, where 0 counts as 1 as on the terminal; in
// origin mode vertical moves stop at the margins.
bool count_move(TermState& s, uint8_t final, const char* params) {
    int16_t n = first_param(params, 1);
    if (n == 0) n = 1;
    ScrollMargins m = vt100_margins(s);
    switch (final) {
        case 'A':
            if (!s.origin_mode) {
                move_up(s, n);
            } else if (n > 0) {
                s.row = int16_t(std::max<int32_t>(s.row - n, m.top));
                term_place_cursor(s);
            }
            return true;
        case 'B':
            if (!s.origin_mode) {
                move_down(s, n);
            } else if (n > 0) {
                s.row = int16_t(std::min<int32_t>(s.row + n, m.bottom));
                term_place_cursor(s);
            }
            return true;
        case 'C':
            move_right(s, n);
            return true;
        case 'D':
            move_left(s, n);
            return true;
        default:
            return false;
    }
}

// The column mode's switch (80 or 132) clears the window, homes the cursor
// and resets the region, as on the terminal; the window stays 80 columns.
void column_mode(TermState& s) {
    term_clear_rows(s, s.top, s.bottom, s.take_current_attr());
    s.region_top = s.top;
    s.region_bottom = s.bottom;
    home(s);
}

// DEC private modes of ESC [ ? ... h and l: cursor keys (1), columns (3),
// origin (6) and autowrap (7). Any text that begins with ?1 counts for the cursor
// keys, as the first two characters are all that is looked at for them.
void set_modes(TermState& s, const char* params, bool on) {
    if (std::strncmp(params, "?1", 2) == 0) s.cursor_keys = on;
    if (*params != '?') return;
    for (const char* p = params + 1; p;) {
        int16_t mode = 0;
        p = ansi_next_param(p, &mode);
        if (mode == 3) {
            column_mode(s);
        } else if (mode == 6) {
            s.origin_mode = on;
            home(s);
        } else if (mode == 7) {
            s.autowrap = on;
        }
    }
}

// The screen alignment pattern: the window full of E's, the region reset
// and the cursor home.
void align(TermState& s, const ScreenRef& screen) {
    uint8_t attr = s.take_current_attr();
    for (int16_t r = s.top; r <= s.bottom; ++r)
        for (int16_t c = s.left; c <= s.right; ++c) screen.store(r, c, kAlignmentChar, attr);
    s.region_top = s.top;
    s.region_bottom = s.bottom;
    s.origin_mode = 0;
    home(s);
}

}  // namespace

std::span<const KeyBinding> vt100_keys() {
    return kVt100Keys;
}

ScrollMargins vt100_margins(const TermState& s) {
    int16_t top = std::max(s.region_top, s.top);
    int16_t bottom = std::min(s.region_bottom, s.bottom);
    if (top > bottom) return {s.top, s.bottom};
    return {top, bottom};
}

void vt100_execute(uint8_t final, const char* params, TermState& s) {
    if (count_move(s, final, params)) return;
    if (s.origin_mode && (final == 'H' || final == 'f')) {
        move_in_region(s, params);
        return;
    }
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
            set_modes(s, params, true);
            break;
        case 'l':
            set_modes(s, params, false);
            break;
        case 'm':
            select_rendition(s, params, rendition);
            break;
        case 'r':
            set_region(s, params);
            break;
        default:
            break;
    }
}

void Vt100Terminal::print(uint8_t byte) {
    if (wrap_pending_) {
        wrap_pending_ = false;
        s_.col = s_.left;
        line_feed();
    }
    term_store_at_cursor(byte, s_, screen_);
    if (s_.col < s_.right) {
        ++s_.col;
    } else if (s_.autowrap) {
        wrap_pending_ = true;
    }
    term_leave_cursor_behind();
}

// At the bottom margin the region scrolls; below the region the cursor
// goes down to the window's last row, where the window scrolls.
void Vt100Terminal::line_feed() {
    if (s_.row == vt100_margins(s_).bottom) {
        scroll_region(s_, SCROLL_UP);
    } else {
        term_show_byte(kLf, s_, screen_);
    }
}

void Vt100Terminal::control(uint8_t byte) {
    switch (byte) {
        case kBs:
            wrap_pending_ = false;
            term_back_space(s_);
            break;
        case kLf:
        case kVt:
            wrap_pending_ = false;
            line_feed();
            break;
        case kHt:
        case kFf:
        case kCr:
            wrap_pending_ = false;
            term_show_byte(byte, s_, screen_);
            break;
        default:
            term_show_byte(byte, s_, screen_);
            break;
    }
}

void Vt100Terminal::escape(uint8_t final, uint8_t intermediate) {
    term_sync_cursor(s_);
    wrap_pending_ = false;
    if (intermediate == '#') {
        if (final == '8') align(s_, screen_);
        return;
    }
    // Character sets and anything else with intermediates: nothing to show.
    if (intermediate != 0) return;
    ScrollMargins m = vt100_margins(s_);
    switch (final) {
        case '7':
        case '8':
            vt100_execute(final, "", s_);
            break;
        case 'D':
            if (s_.row != m.bottom && s_.row + 1 <= s_.bottom) {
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
            if (s_.row != m.top && s_.row - 1 >= s_.top) {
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

void Vt100Terminal::sequence(uint8_t final, const char* params) {
    term_sync_cursor(s_);
    // A change of rendition keeps a pending wrap, as on the terminal.
    if (final != 'm') wrap_pending_ = false;
    vt100_execute(final, params, s_);
}

uint16_t term_vt100(serial::PortControlBlock& port) {
    TermState& s = term_state();
    s.take_current_attr();
    Vt100Terminal vt100(s);
    return term_run(port, vt100);
}

}  // namespace term
