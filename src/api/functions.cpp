/*
 * Calls the areas' register functions in turn; a name added twice keeps the later function.
 */
#include "api/functions.h"

#include "api/registry.h"

namespace api {

void register_all(Registry& r) {
    register_general(r);
    register_serial(r);
    register_boards(r);
    register_term(r);
    register_timers(r);
    register_modem(r);
    register_xfer(r);
}

}  // namespace api
