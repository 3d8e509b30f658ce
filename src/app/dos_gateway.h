// The DOS gateway (Alt-F4): the command processor runs in the user's
// terminal with the port closed, and the program comes back when it ends.
#pragma once

#include "app/state.h"

namespace app {

inline constexpr const char* kMissingComspec =
    "Missing: SET COMSPEC=<drive:><path>\\COMMAND.COM in AUTOEXEC.BAT";

void DOSGATEWAY(AppState& s);

}  // namespace app
