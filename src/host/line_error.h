// A line that cannot be set up: a bad spec, a missing or busy device, a
// refused connection. The message is one line, meant for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

class LineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "<what>: <strerror(err)>"
std::string errno_text(const std::string& what, int err);

}  // namespace host
