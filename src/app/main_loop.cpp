/*
 * Alternates between the terminal emulator and the actions of its exit keys. The emulator returns
 * a key code, the menu may replace it, and dispatch looks it up in kExitKeys and runs the action
 * at the same index of the table. Actions draw over the terminal freely, because the session holds
 * its image and cursor from before the action and the next round puts them back. An action that is
 * to change the terminal itself must therefore update the session too.
 */
#include "app/main_loop.h"

#include "api/registry.h"
#include "app/autodial.h"
#include "app/dial_directory.h"
#include "app/dos_gateway.h"
#include "app/file_dir.h"
#include "app/file_viewer.h"
#include "app/line_actions.h"
#include "app/macros.h"
#include "app/main_menu.h"
#include "app/screens.h"
#include "app/setup_screens.h"
#include "app/title_screens.h"
#include "app/transfer.h"
#include "runtime/keyboard.h"
#include "runtime/screen.h"

namespace app {

using runtime::Value;

namespace {

// Index of the main menu's key in kExitKeys; it must follow that array if its order changes.
constexpr size_t kMainMenuEntry = 20;

// The result indexes the action table without a check, so standard_actions may only ask for keys
// that kExitKeys holds; for another key it is one past the last entry.
size_t entry_of(uint16_t key) {
    for (size_t i = 0; i < kExitKeys.size(); ++i)
        if (kExitKeys[i] == key) return i;
    return kExitKeys.size();
}

// The position is given to the screen and to the library, through both PXSCURPOS and the terminal
// settings 7 (row) and 8 (column), so that the emulator and the screen agree on where output
// continues.
void place_cursor(int row, int col) {
    runtime::screen().set_pos(row, col);
    api::call("PXSCURPOS", {Value::integer(int16_t(row)), Value::integer(int16_t(col))});
    api::call("PXSETTERM", {Value::integer(7), Value::integer(int16_t(row))});
    api::call("PXSETTERM", {Value::integer(8), Value::integer(int16_t(col))});
}

// Clears down to the row above the status line. The saved image and position must be replaced as
// well, or the main loop would bring the old text back on its next round.
AfterAction clear_terminal(Session& session) {
    const AppState& s = session.state;
    PXCLEARSCR(s, 0, 0, s.nMaxRow - 1, 79, s.nNormAttr);
    session.row = session.col = 0;
    place_cursor(0, 0);
    save_terminal_image(session);
    return AfterAction::Continue;
}

AfterAction program_information(Session& session) {
    VERSIONDIS(session.state, 0, 0);
    return AfterAction::Continue;
}

AfterAction exit_to_dos(Session& session) {
    return EXITTODOS(session.state) ? AfterAction::Leave : AfterAction::Continue;
}

// An action that is a routine of the shared state, after which the loop
// goes on.
Action on_state(std::function<void(AppState&)> routine) {
    // The routine is moved into the returned closure, which owns it for as long as the table keeps
    // the action.
    return [routine = std::move(routine)](Session& session) {
        routine(session.state);
        return AfterAction::Continue;
    };
}

}  // namespace

ActionTable standard_actions() {
    ActionTable actions;
    actions[entry_of(key::kAltC)] = clear_terminal;
    actions[entry_of(key::kAltI)] = program_information;
    actions[entry_of(key::kAltX)] = exit_to_dos;
    actions[entry_of(key::kAltD)] = on_state(PXDIALDIR);
    actions[entry_of(key::kAltR)] = on_state(REDIAL);
    actions[entry_of(key::kAltH)] = on_state(HANGUP);
    actions[entry_of(key::kAltY)] = on_state(AUTOANSWER);
    actions[entry_of(key::kAltB)] = on_state(SENDBREAK);
    actions[entry_of(key::kAltE)] = on_state(TOGGLEECHO);
    // The direction is captured by value, since the action runs long after this loop variable is
    // gone; the digit of the macro keys below is held the same way.
    for (uint16_t direction : {key::kPgUp, key::kPgDn})
        actions[entry_of(direction)] = [direction](Session& session) {
            transfer_from_terminal(session.state, direction);
            return AfterAction::Continue;
        };
    actions[entry_of(key::kAltF)] = [](Session& session) {
        PXFILEDIR(session.state);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltP)] = [](Session& session) {
        COMPARMS(session.state, 1, 40);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltS)] = [](Session& session) {
        SYSTEMDEFA(session.state, 3, 20);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltF10)] = [](Session& session) {
        RESETIRQBA(session.state, 6, 15);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kBackquote)] = [](Session& session) {
        // Segment 0xB000 is the monochrome adapter's text memory, where the line-mode screen is
        // refused with a three-second box.
        if (runtime::screen().video_segment() == 0xB000)
            ERRORTONEO(session.state, "Color Video Adapter Not Available", 3, " Error ");
        else
            VIDEOMODE(session.state, 10, 10, session.row);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltM)] = [](Session& session) {
        HOTKEYS(session.state, 4, 5);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltV)] = [](Session& session) {
        VIEWFILE(session.state, 0, 5);
        return AfterAction::Continue;
    };
    actions[entry_of(key::kAltF4)] = [](Session& session) {
        DOSGATEWAY(session.state);
        return AfterAction::Continue;
    };
    for (int digit = 0; digit <= 9; ++digit)
        actions[entry_of(key::alt_digit(digit))] = [digit](Session& session) {
            SENDMACRO(session.state, digit);
            return AfterAction::Continue;
        };
    return actions;
}

// A transfer started by the far end is tried first and uses up the code. A key whose entry holds
// no action, or a code found nowhere, just continues; calling an empty std::function would throw.
AfterAction dispatch(Session& session, const ActionTable& actions, uint16_t code) {
    if (zmodem_from_terminal(session.state, code)) return AfterAction::Continue;
    for (size_t i = 0; i < kExitKeys.size(); ++i) {
        if (i == kMainMenuEntry || kExitKeys[i] != code) continue;
        return actions[i] ? actions[i](session) : AfterAction::Continue;
    }
    return AfterAction::Continue;
}

uint16_t run_emulator(const AppState& s) {
    // TTY for a stored terminal type that names no emulator, so that the
    // loop always has a terminal to wait in.
    static constexpr const char* kEmulators[] = {"PXTTYTERM", "PXANSITERM", "PXVT100TER",
                                                 "PXVT52TERM"};
    // Types count from 1 and the array from 0: type 3 picks entry 2, PXVT100TER.
    const char* name =
        s.nTermType >= 1 && s.nTermType <= 4 ? kEmulators[s.nTermType - 1] : kEmulators[0];
    return uint16_t(api::call(name, {Value::integer(int16_t(s.nPort))}).as_long());
}

void main_loop(Session& session, const ActionTable& actions) {
    AppState& s = session.state;
    for (;;) {
        // Wipes whatever the last action drew; the status line is drawn afterwards because the
        // image holds only the rows above it.
        runtime::screen().restore(session.terminal_image);
        DISPLAYBAR(s, 1);
        place_cursor(session.row, session.col);
        // Keys still waiting from the action's screens are dropped, so they do not reach the
        // emulator.
        runtime::key_clear();
        uint16_t code = run_emulator(s);
        // Position and image must be taken before the menu or an action draws, as they are what
        // the next round restores.
        session.row = api::call("PXGETROW").as_integer();
        session.col = api::call("PXGETCOL").as_integer();
        save_terminal_image(session);
        if (code == key::kAltZ) code = MAINMENU(s);
        if (dispatch(session, actions, code) == AfterAction::Leave) return;
    }
}

}  // namespace app
