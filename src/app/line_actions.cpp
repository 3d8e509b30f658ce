/*
 * Carries out the user's actions on the open line: hanging up, answering automatically, sending a
 * break and switching the echo. Each puts a notice on the bottom row, makes its library calls and
 * has DISPLAYBAR draw the bar again. HANGUP goes further and closes and reopens the port through
 * cycle_dtr, after which restore_line must set the line up again.
 */
#include "app/line_actions.h"

#include "api/registry.h"
#include "app/port_setup.h"
#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/screen.h"

namespace app {

using runtime::Value;

namespace {

// The close option that leaves DTR off in the UART it gives back.
constexpr int kCloseDtrOff = 0x0004;

Value port(const AppState& s) {
    return Value::integer(int16_t(s.nPort));
}

// Timer ticks come about 18.2 to the second, so 18 is roughly a second and 3 a sixth of one.
void wait_ticks(int ticks) {
    api::call("PXWAIT", {Value::long_(ticks)});
}

// The notices are all 14 characters wide, padded with blanks, so each covers the same cells.
void status_notice(const AppState& s, std::string_view text) {
    runtime::screen().put(s.nMaxRow, 1, text, s.nStatAttr);
}

// A port opened again starts from the library's defaults.
void restore_line(const AppState& s) {
    set_line(s);
    api::call("PXSXONOFFF", {port(s), Value::logical(s.lXonXoff)});
    api::call("PXSRTSCTSF", {port(s), Value::logical(s.lRtsCts)});
    api::call("PXSDTRDSRF", {port(s), Value::logical(s.lDtrDsr)});
    api::call("PXSCDFLO", {port(s), Value::logical(s.lCdFlow)});
}

// Closes the port with DTR off and opens it again a second later, which
// raises DTR.
void cycle_dtr(AppState& s) {
    if (!s.lPortOpen) {
        // With no open port there is nothing to cycle, but the notice still stays up for its
        // second.
        wait_ticks(18);
        return;
    }
    s.nComOption = kCloseDtrOff;
    s.evaluate(s.cCloseCall);
    // Back to 0 before the port is opened, so the close option applies to this one close only.
    s.nComOption = 0;
    wait_ticks(18);
    const int32_t result = s.evaluate(s.cOpenCall).as_long();
    if (result != 0) {
        s.lPortOpen = false;
        // kPortNames is indexed only for ports 0 to 15; another number gets the general wording.
        const std::string name =
            s.nPort >= 0 && s.nPort < 16 ? runtime::trim(kPortNames[size_t(s.nPort)]) : "the port";
        ERRORTONEO(s,
                   "Cannot Open " + name + " Again: " +
                       api::call("PXERRTOTXT", {Value::integer(int16_t(result))}).as_string(),
                   3, " Error ");
        return;
    }
    restore_line(s);
}

}  // namespace

void HANGUP(AppState& s) {
    runtime::Routine routine("HANGUP");
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(runtime::kCursorNone);
    status_notice(s, "DISCONNECTING ");
    // The escape must come first: a connected modem takes what it receives as data, and the hook
    // command would go to the other end.
    api::call("PXMESCAPE", {port(s)});
    api::call("PXMHOOK", {port(s), Value::string("0")});
    cycle_dtr(s);
    DISPLAYBAR(s, 1);
    scr.set_cursor(s.nCursorStyle);
}

void AUTOANSWER(const AppState& s) {
    runtime::Routine routine("AUTOANSWER");
    status_notice(s, "AUTO ANSWER ON");
    api::call("PXMAUTOANS", {port(s), Value::string("1")});
    wait_ticks(18);
    DISPLAYBAR(s, 1);
}

void SENDBREAK(const AppState& s) {
    runtime::Routine routine("SENDBREAK");
    runtime::Screen& scr = runtime::screen();
    scr.set_cursor(runtime::kCursorNone);
    status_notice(s, "*** BREAK *** ");
    api::call("PXTXBREAK", {port(s), Value::logical(true)});
    wait_ticks(3);
    // The break lasts until it is switched off, so this call must follow the one that starts it.
    api::call("PXTXBREAK", {port(s), Value::logical(false)});
    DISPLAYBAR(s, 1);
    scr.set_cursor(s.nCursorStyle);
}

void TOGGLEECHO(const AppState& s) {
    runtime::Routine routine("TOGGLEECHO");
    // With one argument the call reads the setting; with a second one it changes it. The notice
    // names the new state, the opposite of what was read.
    const bool echo = api::call("PXSETTERM", {Value::integer(1)}).as_logical();
    status_notice(s, echo ? "  ECHO OFF    " : "   ECHO ON    ");
    api::call("PXSETTERM", {Value::integer(1), Value::logical(!echo)});
    wait_ticks(18);
    DISPLAYBAR(s, 1);
}

}  // namespace app
