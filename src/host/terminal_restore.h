// Gives the user's terminal back on every way out of the program.
//
// While armed, the terminal's line settings as they were and the control
// text that undoes the full-screen modes are kept where a signal handler can
// reach them. A fatal signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), exit() without a proper stop and an
// uncaught exception all put the terminal back before the program ends; the
// signal is then raised again, so the program ends the way it would have.
#pragma once

#include <string>

namespace host::terminal_restore {

// Saves fd's line settings now; `undo` is written to fd when restoring.
void arm(int fd, std::string undo);
// Replaces the undo text (the display learns what it switched on as it goes).
void set_undo(std::string undo);
// The terminal was given back in the ordinary way: forget it.
void disarm();
// Puts the terminal back if armed. Async-signal-safe.
void restore_now();

}  // namespace host::terminal_restore
