// The in-place selector: a list of values shown one at a time at one screen
// position. Up and Down step through them, wrapping round at both ends;
// Enter takes the value shown, Esc keeps the old one. Key bindings run
// while it waits.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// Starts on value `initial` (1-based; out of range starts on the first) and
// returns the chosen value's number, or 0 for Esc. Every value is shown
// padded to the widest, in the enhanced colour while it waits; at the end
// the chosen value (the initial one after Esc) stands there in the standard
// colour.
int select_in_place(int row, int col, const std::vector<std::string>& values, int initial = 1);

}  // namespace runtime
