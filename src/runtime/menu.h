// Light-bar menus: prompts at screen positions, the current one shown in the
// enhanced colour, each with an optional message written on the message row
// while it is current. Up and Left step back, Down and Right forward
// (wrapping round when wrap is on), Home and End go to the ends, Enter,
// PgUp and PgDn choose, a prompt's first letter chooses it, Esc gives 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runtime {

struct MenuPrompt {
    int row = 0;
    int col = 0;
    std::string text;
    // Called each time the prompt becomes current; what it returns is
    // written at the message row. It may also draw a message of its own and
    // return an empty text.
    std::function<std::string()> message;
};

struct MenuSettings {
    bool wrap = false;
    int message_row = -1;  // no messages below 0
    bool message_centre = false;
};

MenuSettings& menu_settings();

// Runs the menu from prompt `initial` (1-based); the chosen prompt's number,
// or 0 for Esc. Key bindings run while it waits.
int menu_to(const std::vector<MenuPrompt>& prompts, int initial = 1);

}  // namespace runtime
