#include "app/dos_gateway.h"

#include "app/screens.h"
#include "runtime/environment.h"
#include "runtime/errors.h"
#include "runtime/screen.h"

namespace app {

namespace {

// Closing with this option leaves the line as it is (DTR up), so that a
// connection survives the shell.
constexpr int kCloseKeepLine = 32;

}  // namespace

void DOSGATEWAY(AppState& s) {
    runtime::Routine routine("DOSGATEWAY");
    const std::string comspec = runtime::trim(runtime::env_get("COMSPEC"));
    if (!runtime::program_exists(comspec)) {
        ERRORTONEO(s, kMissingComspec, 3, " Error ");
        return;
    }
    runtime::Screen& scr = runtime::screen();
    s.nComOption = kCloseKeepLine;
    s.evaluate(s.cCloseCall);
    scr.set_colour("7/0");
    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, 0x07);
    scr.set_cursor(s.nCursorStyle);
    scr.say(0, 0, "Enter 'EXIT' to return to Corvana III");
    scr.set_pos(1, 0);
    runtime::run_program(comspec);
    scr.set_colour(s.cStdColour);
    s.nComOption = 0;
    s.evaluate(s.cOpenCall);
}

}  // namespace app
