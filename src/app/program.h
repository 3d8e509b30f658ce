// The terminal program from start-up to leaving, on the current machine.
#pragma once

#include <string>

namespace app {

struct RunResult {
    // 0 after the user left with Alt-X.
    int status = 0;
    // Why the program ended otherwise, as one line for the user.
    std::string message;
};

// Runs until the user leaves or the program ends on a failure; the port is
// closed and the tables are closed on every way out.
RunResult run();

}  // namespace app
