// The application runtime's own version, as the program information shows it.
#pragma once

namespace runtime {

inline constexpr const char* kVersionText = "Corvana Runtime 1.0";

}  // namespace runtime
