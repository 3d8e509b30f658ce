// The line actions of the terminal's keys: hang up (Alt-H), auto-answer on
// (Alt-Y), break (Alt-B) and local echo (Alt-E). Each shows what it does
// on the status line while it works and writes the status line back after.
#pragma once

#include "app/state.h"

namespace app {

// Escapes the modem to its command state and puts it on hook, then drops
// DTR for a second and raises it again. A modem hangs up either way; a
// direct line (a program, a network host, a socket) ends its connection
// while DTR is down and makes a new one when it rises.
void HANGUP(AppState& s);
void AUTOANSWER(const AppState& s);
// A break of three clock ticks.
void SENDBREAK(const AppState& s);
void TOGGLEECHO(const AppState& s);

}  // namespace app
