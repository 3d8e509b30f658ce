#include "app/program.h"

#include "app/error_handler.h"
#include "app/session.h"
#include "app/start_up.h"
#include "runtime/errors.h"
#include "runtime/work_areas.h"

namespace app {

RunResult run(const RunOptions& options) {
    Session session;
    session.options = options;
    RunResult result;
    try {
        ERRORSYS handler(session);
        MAIN(session);
    } catch (const EndProgram& end) {
        result = {end.status, end.reason, end.report};
    } catch (const runtime::RuntimeError& e) {
        result = {1, e.headline(), e.report()};
    } catch (const std::exception& e) {
        result = {1, std::string("Error  ") + e.what(), {}};
    }
    // No interrupt vector may be left pointing at a port the program has
    // given up, and the tables' locks go with the program.
    close_port(session);
    runtime::tables().close_all();
    return result;
}

}  // namespace app
