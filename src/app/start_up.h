// The start procedure: the tables, the settings, the screen and the port,
// then the main loop, then leaving.
#pragma once

#include "app/session.h"

namespace app {

// Runs the program; returns when the user confirms Alt-X, after leaving.
// Throws EndProgram when start-up cannot go on.
void MAIN(Session& session);

// Closes the port of the session when it is open; errors are not raised.
void close_port(Session& session);

}  // namespace app
