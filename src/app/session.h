// One run of the program: the shared state and what the start procedure,
// the main loop and leaving keep between them.
#pragma once

#include <string>

#include "app/state.h"
#include "runtime/screen.h"

namespace app {

struct Session {
    AppState state;
    // The whole screen as it was before the program, put back on leaving.
    runtime::ScreenImage dos_screen;
    // Video mode before the program set its own.
    int old_mode = 3;
    // What the terminal showed (rows 0-23) and where its cursor was when
    // the emulator last returned.
    runtime::ScreenImage terminal_image;
    int row = 0;
    int col = 0;
};

// Ends the program from anywhere inside it, after the reason was shown.
struct EndProgram {
    int status = 1;
    std::string reason;
};

// The directory "PXTERM" names, trimmed and ending in the separator; empty
// (the current directory) when it is unset or blank.
std::string data_directory();

// Saves rows 0-23 as the terminal image.
void save_terminal_image(Session& session);

}  // namespace app
