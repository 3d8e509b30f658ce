// The file viewer (Alt-V): a text file of the user's shown in a box over the
// terminal, read-only.
#pragma once

#include <cstdint>

#include "app/state.h"

namespace app {

// The largest file the viewer holds.
constexpr uint32_t kViewLimit = 64000;

// Asks for a file name and shows that file; called with (0, 5).
void VIEWFILE(AppState& s, int top, int left);

}  // namespace app
