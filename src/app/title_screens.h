// The title and disclaimer screens shown at start-up, and the program
// information box of Alt-I.
#pragma once

#include "app/state.h"

namespace app {

// The title in block letters with the emblem, the maker's box, then the
// disclaimer until a key (at most 10 seconds); the screen is left cleared.
void OPENSCREEN(const AppState& s);

// The " Program Information " box at (top, left) until a key; the area is
// restored afterwards.
void VERSIONDIS(const AppState& s, int top, int left);

inline constexpr const char* kProgramVersion = "Corvana III 3.01";

}  // namespace app
