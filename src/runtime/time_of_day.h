// The time of day as the application shows it.
#pragma once

#include <string>

namespace runtime {

// "hh:mm:ss" from the DOS clock, which follows the BIOS tick count.
std::string time_of_day();

}  // namespace runtime
