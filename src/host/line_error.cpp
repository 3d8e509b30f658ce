/*
 * Joins a caller's text and the system's description of an errno value.
 */
#include "host/line_error.h"

#include <cstring>

namespace host {

std::string errno_text(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

}  // namespace host
