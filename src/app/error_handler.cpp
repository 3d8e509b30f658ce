#include "app/error_handler.h"

#include "api/registry.h"
#include "app/screens.h"
#include "runtime/keyboard.h"

namespace app {

namespace {

constexpr const char* kTitle = " Critical Error ";

}  // namespace

ERRORSYS::ERRORSYS(Session& session) {
    runtime::set_error_handler(
        [&session](const runtime::RuntimeError& e) { return CRITERROR(session, e); });
}

ERRORSYS::~ERRORSYS() {
    runtime::set_error_handler({});
}

bool CRITERROR(Session& session, const runtime::RuntimeError& error) {
    AppState& s = session.state;
    // An error while the handler runs (the close call failing, say) is not
    // handled again: it ends the program with the first one's report.
    if (session.handling_error) return false;
    session.handling_error = true;
    PXCLEARSCR(s, 0, 0, s.nMaxRow, 79, s.nNormAttr);
    ERRORTONEO(s, "An ERROR has occured, Closeing all COM ports...", 2, kTitle);
    try {
        s.evaluate(s.cCloseCall);
    } catch (const std::exception&) {
        // The port could not be closed by its call text; the report below
        // is still the one to give.
    }
    s.lPortOpen = false;
    ERRORTONEO(s, "An ERROR has occured, Deleting all timers...", 2, kTitle);
    api::call("PXDALTIMER");
    runtime::key_wait_seconds(1);
    session.handling_error = false;
    if (error.kind() == runtime::ErrorKind::Shared && error.can_default()) return true;
    throw EndProgram{1, error.headline(), error.report()};
}

}  // namespace app
