// The keyboard macros attached to a directory entry: choosing them, and
// sending them after a connection.
#pragma once

#include <string>

#include "app/state.h"

namespace app {

// The box where the current entry's macros are switched on and off; the
// digits of the attached macros in ascending order (empty for none).
std::string ATTACHMACR(const AppState& s);

// Sends each macro attached to the current entry, in the order stored,
// with a second's wait after each; the directory table stays selected.
void send_attached_macros(const AppState& s);

}  // namespace app
