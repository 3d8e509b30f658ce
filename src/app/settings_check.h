// Stored settings the program cannot use, taken as the shipped defaults.
#pragma once

#include <string>

#include "app/state.h"

namespace app {

// Replaces a terminal type, board type, status row or speed that is out of
// range with its shipped default for this run (the table keeps what it
// holds). Returns a one-line notice naming what was replaced, or nothing.
std::string use_defaults_for_bad_settings(AppState& s);

}  // namespace app
