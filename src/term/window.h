// The terminal window: the teletype that shows received bytes inside it, and
// the editing operations at its cursor.
//
// Every operation keeps its writes inside the window (top, left)-(bottom,
// right) of the state, which term_fit_window keeps on the screen.
#pragma once

#include <cstdint>

#include "term/screen.h"
#include "term/state.h"

namespace term {

// Cuts the window to the screen, puts its edges in order and brings the
// cursor and the saved cursor into it.
void term_fit_window(TermState& s);
bool term_cursor_in_window(const TermState& s);
// The cursor is in the window and the window on the screen.
bool term_window_fits(const TermState& s);

// Places the BIOS cursor at the state's cursor.
void term_place_cursor(const TermState& s);

// Shows one byte at the cursor: printable bytes with wrap and scroll, and
// BEL, BS, HT, LF, FF and CR.
void term_display_byte(uint8_t byte, TermState& s);

// term_display_byte on a screen looked up beforehand, leaving the BIOS
// cursor behind: the emulators show a run of received text with it and
// place the cursor once, with term_sync_cursor, when the run ends or
// anything else needs the cursor.
void term_show_byte(uint8_t byte, TermState& s, const ScreenRef& screen);
void term_sync_cursor(const TermState& s);
// The terminal cursor has moved without the BIOS cursor: term_sync_cursor
// places it later.
void term_leave_cursor_behind();

// Stores a printable byte at the cursor with the current attribute and
// leaves the cursor where it is; a window or cursor off the screen is
// brought onto it first.
void term_store_at_cursor(uint8_t byte, TermState& s, const ScreenRef& screen);

// Window editing at the cursor, filling with the configured attribute.
// Counts of 0 or below do nothing.
void term_insert_chars(TermState& s, int16_t n);
void term_delete_chars(TermState& s, int16_t n);
void term_insert_lines(TermState& s, int16_t n);
void term_delete_lines(TermState& s, int16_t n);

// Clears columns left..right of one row with the attribute.
void term_clear_span(int16_t row, int16_t left, int16_t right, uint8_t attr);
// Clears the rows top..bottom of the window.
void term_clear_rows(const TermState& s, int16_t top, int16_t bottom, uint8_t attr);

}  // namespace term
