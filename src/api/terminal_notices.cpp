/*
 * Passes the application's carrier notice on to the terminal code.
 */
#include "api/terminal_notices.h"

#include "term/carrier_watch.h"

namespace api {

void set_carrier_notice(std::function<void(bool lost)> notice) {
    term::term_set_carrier_notice(std::move(notice));
}

}  // namespace api
