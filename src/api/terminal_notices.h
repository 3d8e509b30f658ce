// What the terminal calls tell the application besides their result: that
// the line of the port they run on has ended (its carrier dropped) or is
// back. Called from inside a terminal call; the application shows it.
#pragma once

#include <functional>

namespace api {

void set_carrier_notice(std::function<void(bool lost)> notice);

}  // namespace api
