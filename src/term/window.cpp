/*
 * Applies received bytes and editing commands to a rectangle of the screen held in the terminal
 * state. The output and editing paths first check that the cursor is in the window and the window
 * on the screen, and repair both if not, so the cell arithmetic after that can rely on the bounds;
 * the two clearing routines take their rows and columns as given. Text output has two forms made
 * from one template: one places the BIOS cursor at once, the other sets a shared flag that
 * term_sync_cursor acts on. After deferred output, term_sync_cursor must run before anything
 * relies on the BIOS cursor.
 */
#include "term/window.h"

#include "pc/machine.h"
#include "term/screen.h"

namespace term {

namespace {

constexpr uint8_t kBlank = 0x20;

// The terminal cursor has moved since the BIOS cursor was last placed.
bool g_cursor_behind = false;

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// With bottom at 24, row 23 becomes 24; from row 24 the window's text moves up one line and the
// row stays 24. The column is left to the caller.
void advance_line(TermState& s) {
    if (s.row < s.bottom) {
        ++s.row;
        return;
    }
    scr_scroll(SCROLL_UP, s.top, s.left, s.bottom, s.right, 1, s.take_current_attr());
}

// Counts run from the cursor to the window edge at most.
int16_t limit_to(int16_t n, int16_t from, int16_t edge) {
    // The sum is made in int, so a large count cannot overflow. From column 70 with the edge at
    // 79, a count of 100 becomes 79 - 70 + 1 = 10, and a count of 9 is kept.
    return from + n > edge ? int16_t(edge - from + 1) : n;
}

// Looked at for every byte shown, so kept inline.
[[gnu::always_inline]] inline bool window_fits(const TermState& s, int16_t rows) {
    // A cursor between the edges already proves top <= bottom and left <= right, so only the outer
    // bounds remain to be tested.
    return term_cursor_in_window(s) && s.top >= 0 && s.left >= 0 && s.bottom < rows &&
           s.right < kColumns;
}

}  // namespace

bool term_cursor_in_window(const TermState& s) {
    return s.row >= s.top && s.row <= s.bottom && s.col >= s.left && s.col <= s.right;
}

bool term_window_fits(const TermState& s) {
    return window_fits(s, scr_rows());
}

void term_fit_window(TermState& s) {
    int16_t last_row = int16_t(scr_rows() - 1);
    // Bottom and right go first because top and left are clamped against them; the cursors come
    // last, against the finished edges. On 25 rows, a top of 27 and a bottom of 30 both become 24.
    s.bottom = clamp16(s.bottom, 0, last_row);
    s.right = clamp16(s.right, 0, kColumns - 1);
    s.top = clamp16(s.top, 0, s.bottom);
    s.left = clamp16(s.left, 0, s.right);
    s.row = clamp16(s.row, s.top, s.bottom);
    s.col = clamp16(s.col, s.left, s.right);
    s.saved_row = clamp16(s.saved_row, s.top, s.bottom);
    s.saved_col = clamp16(s.saved_col, s.left, s.right);
}

void term_place_cursor(const TermState& s) {
    // Cleared here, so a direct placement also settles a deferred one.
    g_cursor_behind = false;
    scr_set_cursor(s.row, s.col);
}

void term_sync_cursor(const TermState& s) {
    if (g_cursor_behind) term_place_cursor(s);
}

void term_leave_cursor_behind() {
    g_cursor_behind = true;
}

void term_store_at_cursor(uint8_t byte, TermState& s, const ScreenRef& screen) {
    if (!window_fits(s, screen.rows)) term_fit_window(s);
    screen.store(s.row, s.col, byte, s.take_current_attr());
}

namespace {

// Places the cursor now, or marks it as left behind for term_sync_cursor.
template <bool Defer>
void place(const TermState& s) {
    if (Defer) {
        g_cursor_behind = true;
    } else {
        term_place_cursor(s);
    }
}

template <bool Defer>
void show(uint8_t byte, TermState& s, const ScreenRef& screen) {
    if (!window_fits(s, screen.rows)) term_fit_window(s);
    uint8_t attr = s.take_current_attr();
    if (byte >= 0x20) {
        screen.store(s.row, s.col, byte, attr);
        // The wrap happens at once: after a byte in the last column the cursor is already on the
        // next line, before another byte comes.
        if (s.col == s.right) {
            s.col = s.left;
            advance_line(s);
        } else {
            ++s.col;
        }
        place<Defer>(s);
        return;
    }
    switch (byte) {
        case 0x07:
            scr_beep();
            break;
        case 0x08:
            // At the left edge the cursor stays on its line, but the cell under it is still
            // blanked.
            if (s.col != s.left) --s.col;
            scr_store_cell(s.row, s.col, kBlank, attr);
            place<Defer>(s);
            break;
        case 0x09:
            // Tab stops lie every eight columns of the screen, not of the window: column 5 goes to
            // 8, and column 8 to 16. A stop past the right edge is cut to the edge, without a
            // wrap.
            s.col = int16_t((s.col / 8 + 1) * 8);
            if (s.col > s.right) s.col = s.right;
            place<Defer>(s);
            break;
        case 0x0A:
            if (s.row < s.bottom) {
                ++s.row;
                place<Defer>(s);
            } else {
                // The cursor has not moved, so it is not placed again.
                scr_scroll(SCROLL_UP, s.top, s.left, s.bottom, s.right, 1, attr);
            }
            break;
        case 0x0C:
            // A count of 0 clears the whole rectangle instead of moving it.
            scr_scroll(SCROLL_UP, s.top, s.left, s.bottom, s.right, 0, attr);
            s.row = s.top;
            s.col = s.left;
            place<Defer>(s);
            break;
        case 0x0D:
            s.col = s.left;
            place<Defer>(s);
            break;
        default:
            break;
    }
}

}  // namespace

void term_display_byte(uint8_t byte, TermState& s) {
    show<false>(byte, s, scr_screen());
}

void term_show_byte(uint8_t byte, TermState& s, const ScreenRef& screen) {
    show<true>(byte, s, screen);
}

void term_delete_chars(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (!term_window_fits(s)) term_fit_window(s);
    n = limit_to(n, s.col, s.right);
    pc::Memory& mem = pc::machine().memory();
    // Runs left to right so that each cell is read before it is overwritten. With the cursor at
    // 70, the edge at 79 and n = 3, columns 70 to 76 take 73 to 79, and 77 to 79 are blanked.
    for (int16_t c = s.col; c + n <= s.right; ++c)
        mem.poke16(scr_cell_address(s.row, c), mem.peek16(scr_cell_address(s.row, int16_t(c + n))));
    for (int16_t c = int16_t(s.right - n + 1); c <= s.right; ++c)
        scr_store_cell(s.row, c, kBlank, s.configured_attr());
    term_place_cursor(s);
}

void term_insert_chars(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (!term_window_fits(s)) term_fit_window(s);
    n = limit_to(n, s.col, s.right);
    pc::Memory& mem = pc::machine().memory();
    // Runs right to left for the same reason: with those numbers, columns 79 down to 73 take 76
    // down to 70, and 70 to 72 are blanked.
    for (int16_t c = s.right; c - n >= s.col; --c)
        mem.poke16(scr_cell_address(s.row, c), mem.peek16(scr_cell_address(s.row, int16_t(c - n))));
    for (int16_t c = s.col; c < s.col + n; ++c)
        scr_store_cell(s.row, c, kBlank, s.configured_attr());
}

void term_delete_lines(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (!term_window_fits(s)) term_fit_window(s);
    n = limit_to(n, s.row, s.bottom);
    // The rectangle starts at the cursor's row, so the rows above it stay as they are.
    scr_scroll(SCROLL_UP, s.row, s.left, s.bottom, s.right, n, s.configured_attr());
}

void term_insert_lines(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (!term_window_fits(s)) term_fit_window(s);
    n = limit_to(n, s.row, s.bottom);
    scr_scroll(SCROLL_DOWN, s.row, s.left, s.bottom, s.right, n, s.configured_attr());
}

void term_clear_span(int16_t row, int16_t left, int16_t right, uint8_t attr) {
    if (left > right) return;
    scr_scroll(SCROLL_UP, row, left, row, right, 0, attr);
}

void term_clear_rows(const TermState& s, int16_t top, int16_t bottom, uint8_t attr) {
    if (top > bottom) return;
    scr_scroll(SCROLL_UP, top, s.left, bottom, s.right, 0, attr);
}

}  // namespace term
