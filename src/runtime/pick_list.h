// The pick list: lines of text in a window of the screen, the current one
// in the enhanced colour and the others in the standard colour. Up and Down
// move by a line, PgUp and PgDn by a window, Home and End (Ctrl-PgUp and
// Ctrl-PgDn too) go to the ends; a character moves to the next line that
// begins with it, without regard to case, wrapping round. Enter chooses,
// Esc gives 0. The window scrolls to keep the current line in view, and the
// rows below the last line stay blank. Key bindings run while it waits.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// Starts on line `initial` (1-based; out of range starts on the first) and
// returns the chosen line's number, or 0 for Esc or an empty list. Each
// line is shown padded or cut to the window's width.
int pick_list(int top, int left, int bottom, int right, const std::vector<std::string>& lines,
              int initial = 1);

}  // namespace runtime
