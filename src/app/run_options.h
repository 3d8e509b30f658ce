// The command line's options for this run, laid over the settings table.
#pragma once

#include "app/program.h"
#include "app/state.h"

namespace app {

// The line settings and emulation the run asks for, over those just read.
void apply_run_options(AppState& s, const RunOptions& o);

// Switches on the flow control the run asks for, once the port is open.
void apply_run_flow(AppState& s, const RunOptions& o);

// Sets the transfer defaults the run asks for.
void apply_run_transfers(const RunOptions& o);

}  // namespace app
