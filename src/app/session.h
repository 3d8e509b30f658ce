// One run of the program: the shared state and what the start procedure,
// the main loop and leaving keep between them.
#pragma once

#include <string>
#include <vector>

#include "app/program.h"
#include "app/state.h"
#include "runtime/screen.h"

namespace app {

struct Session {
    AppState state;
    RunOptions options;
    // The whole screen as it was before the program, put back on leaving.
    runtime::ScreenImage dos_screen;
    // Video mode before the program set its own.
    int old_mode = 3;
    // What the terminal showed (rows 0-23) and where its cursor was when
    // the emulator last returned.
    runtime::ScreenImage terminal_image;
    int row = 0;
    int col = 0;
    // The error handler is at work.
    bool handling_error = false;
};

// Ends the program from anywhere inside it, after the reason was shown.
struct EndProgram {
    int status = 1;
    std::string reason;
    // The error handler's report, a line each, for the user's terminal.
    std::vector<std::string> report;
};

// The directory "PXTERM" names, trimmed and ending in the separator; empty
// (the current directory) when it is blank. When it is not set at all, the
// settings directory of the run, in the same form.
std::string data_directory(const std::string& settings_dir = {});

// Saves rows 0-23 as the terminal image.
void save_terminal_image(Session& session);

}  // namespace app
