/*
 * Compares four loaded settings with the values the program can use, overwrites an unusable one in
 * the caller's state and gathers the changes into one notice.
 */
#include "app/settings_check.h"

namespace app {

std::string use_defaults_for_bad_settings(AppState& s) {
    // Fallbacks come from the member initialisers of AppState, so a stored speed of 2401 is
    // reported as "FNBAUD 2401 -> 2400".
    const AppState shipped;
    std::string replaced;
    auto check = [&](const char* field, auto& value, bool good, auto fallback) {
        if (good) return;
        replaced += (replaced.empty() ? "" : ", ") + std::string(field) + " " +
                    std::to_string(value) + " -> " + std::to_string(fallback);
        value = fallback;
    };
    check("FNTERM", s.nTermType, s.nTermType >= 1 && s.nTermType <= 4, shipped.nTermType);
    check("FNBOARD", s.nBoard, s.nBoard >= 1 && s.nBoard <= 3, shipped.nBoard);
    check("FNMAXROW", s.nMaxRow, s.nMaxRow == 24 || s.nMaxRow == 42 || s.nMaxRow == 49,
          shipped.nMaxRow);
    check("FNBAUD", s.nBaud, is_listed_baud(s.nBaud), shipped.nBaud);
    if (replaced.empty()) return {};
    return "Settings out of range, defaults used: " + replaced;
}

}  // namespace app
