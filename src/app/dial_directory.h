// The dialing directory (Alt-D): the directory table in a browser, from
// which the user dials one entry, a typed number or every tagged entry in
// turn, and edits, erases, tags and attaches macros to entries.
#pragma once

#include "app/state.h"

namespace app {

// The directory screen at the top left of the screen; returns when the
// user leaves it with Esc or a call has connected.
void PXDIALDIR(AppState& s);

}  // namespace app
