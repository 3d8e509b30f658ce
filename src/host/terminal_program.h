// Runs a program in the user's own terminal while the PC's screen and
// keyboard step aside: the display and the key reader stop (the terminal is
// an ordinary terminal again, and shows the text the PC's screen held down to
// its cursor), the program runs in the foreground until it ends, and both
// start again, the screen drawn whole.
#pragma once

#include <optional>
#include <string>

namespace pc {
class Machine;
}

namespace host {

class Display;
class KeyInput;

// The program's exit code (128 + the signal that ended it), or nothing when
// it could not be started.
std::optional<int> run_in_terminal(const std::string& program, pc::Machine& m, Display& display,
                                   KeyInput& keys, int out_fd);

}  // namespace host
