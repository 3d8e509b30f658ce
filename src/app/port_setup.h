// Opening the configured port at start-up, and loading the standard ports'
// addresses and interrupt lines into the library.
#pragma once

#include "app/state.h"

namespace app {

// Loads FNBASEIO1-8 and FNIRQ1-8 of the settings into the library's tables.
void SETCOMTABL();

// Opens the port of the settings. When that fails, looks for a standard
// port that answers (COM4 down to COM1, the lowest wins), stores it with
// 2400 8N1 and opens it. Ends the program (EndProgram) when none answers
// or the port found cannot be opened either.
void SETUPPORT(AppState& s, bool send_init = true);

// Sets the port's speed and frame from the shared state.
void set_line(const AppState& s);

// The probe's order: base addresses of COM4, COM3, COM2 and COM1.
inline constexpr int kProbeOrder[4][2] = {{3, 744}, {2, 1000}, {1, 760}, {0, 1016}};

}  // namespace app
