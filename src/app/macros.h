// The ten keyboard macros of the settings table, as the line receives them.
#pragma once

#include <string>
#include <string_view>

#include "app/state.h"

namespace app {

// A macro field as line bytes: trailing blanks removed and every "^M" (caret,
// capital M) one carriage return; nothing else is translated.
std::string macro_bytes(std::string_view field);

// Selects the settings table and sends macro `digit` (0-9) of record 1 to
// the current port. An empty macro sends an empty text.
void SENDMACRO(const AppState& s, int digit);

// The macro editor (Alt-M): one edit over the ten macros, written to the
// settings table as they are left, with a box that says how to put a
// carriage return in one. Called with (4, 5).
void HOTKEYS(const AppState& s, int top, int left);

}  // namespace app
