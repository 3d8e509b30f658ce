// Cursor movement inside the window, shared by the ANSI, VT-100 and VT-52
// interpreters. A move that would leave the window stops at its edge;
// counts of 0 or below move nothing.
#pragma once

#include <cstdint>

#include "term/state.h"

namespace term {

void move_up(TermState& s, int16_t n);
void move_down(TermState& s, int16_t n);
void move_right(TermState& s, int16_t n);
void move_left(TermState& s, int16_t n);
// Cursor position from "row;column", 1-based from the window's top left;
// missing or 0 values count as 1, positions beyond the window stop at it.
void move_to(TermState& s, const char* params);
// The cursor sequences ANSI and VT-100 share: CSI A, B, C, D, H and f.
// Returns false for any other final byte.
bool csi_cursor_move(TermState& s, uint8_t final, const char* params);
void save_cursor(TermState& s);
void restore_cursor(TermState& s);

}  // namespace term
