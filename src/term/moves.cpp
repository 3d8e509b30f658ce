/*
 * Moves the terminal's cursor and keeps the state in step with the screen's cursor. A relative
 * move that fits lets the screen call do the work and stores the position it returns; one that
 * does not fit sets the edge and places the cursor there. Absolute moves and restores set row and
 * column first and place the cursor last.
 */
#include "term/moves.h"

#include "term/params.h"
#include "term/screen.h"
#include "term/window.h"

namespace term {

namespace {

// Window coordinate from a 1-based position; out-of-range values stop at
// the edges.
int16_t window_coord(int16_t first, int16_t last, int16_t position) {
    if (position < 1) position = 1;
    // Summed in 32 bits: first 2 with position 32767 gives 32768, too big for int16_t, and so
    // still stops at last.
    int32_t at = int32_t(first) + position - 1;
    return at > last ? last : int16_t(at);
}

}  // namespace

void move_up(TermState& s, int16_t n) {
    if (n <= 0) return;
    // From row 5 with top 1, n = 10 gives -5, so the cursor stops at row 1.
    if (s.row - n >= s.top) {
        s.row = scr_cursor_up(n);
    } else {
        s.row = s.top;
        term_place_cursor(s);
    }
}

void move_down(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (s.row + n <= s.bottom) {
        s.row = scr_cursor_down(n);
    } else {
        s.row = s.bottom;
        term_place_cursor(s);
    }
}

void move_right(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (s.col + n <= s.right) {
        s.col = scr_cursor_right(n);
    } else {
        s.col = s.right;
        term_place_cursor(s);
    }
}

void move_left(TermState& s, int16_t n) {
    if (n <= 0) return;
    if (s.col - n >= s.left) {
        s.col = scr_cursor_left(n);
    } else {
        s.col = s.left;
        term_place_cursor(s);
    }
}

void move_to(TermState& s, const char* params) {
    // The text ";7" reads as 0 and 7, and window_coord then raises the 0 to 1.
    int16_t row = 1;
    int16_t col = 1;
    first_two_params(params, &row, &col);
    s.row = window_coord(s.top, s.bottom, row);
    s.col = window_coord(s.left, s.right, col);
    term_place_cursor(s);
}

void save_cursor(TermState& s) {
    s.saved_row = s.row;
    s.saved_col = s.col;
}

void restore_cursor(TermState& s) {
    s.row = s.saved_row;
    s.col = s.saved_col;
    if (!term_window_fits(s)) term_fit_window(s);
    term_place_cursor(s);
}

bool csi_cursor_move(TermState& s, uint8_t final, const char* params) {
    switch (final) {
        case 'A':
            // A missing parameter moves one row, but an explicit 0 moves none.
            move_up(s, first_param(params, 1));
            break;
        case 'B':
            move_down(s, first_param(params, 1));
            break;
        case 'C':
            move_right(s, first_param(params, 1));
            break;
        case 'D':
            move_left(s, first_param(params, 1));
            break;
        case 'H':
        case 'f':
            move_to(s, params);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace term
