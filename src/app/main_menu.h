// The main menu (Alt-Z): 20 prompts with their help texts on the status row.
#pragma once

#include <cstdint>

#include "app/state.h"

namespace app {

// The exit-key code of the chosen item; 0 for Esc and for the help item.
uint16_t MAINMENU(const AppState& s);

}  // namespace app
