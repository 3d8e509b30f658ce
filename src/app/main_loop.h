// The main loop: the terminal emulator until an exit key, then the action
// bound to that key, then the emulator again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/session.h"

namespace app {

enum class AfterAction { Continue, Leave };
using Action = std::function<AfterAction(Session&)>;

// One action per exit-key entry, in the order of kExitKeys; entries without
// an action are keys whose screens the program does not have.
using ActionTable = std::array<Action, kExitKeys.size()>;
ActionTable standard_actions();

// Runs the action of the first exit-key entry that matches the code (the
// main-menu entry is never matched: its code was replaced by the menu's),
// or the ZMODEM transfer that the far end started.
AfterAction dispatch(Session& session, const ActionTable& actions, uint16_t code);

// The terminal's emulator on the current port; returns its exit key.
uint16_t run_emulator(const AppState& s);

// Loops until a confirmed Alt-X.
void main_loop(Session& session, const ActionTable& actions = standard_actions());

}  // namespace app
