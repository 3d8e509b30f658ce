/*
 * Turns a modem reply into a row of a fixed table, testing both the worded and the numeric form of
 * each row from the top down.
 */
#include "app/dial_responses.h"

#include <array>

namespace app {

namespace {

// Tried in this order: "CONNECT 2400" is the CONNECT row's and "40" the
// "4" (ERROR) row's.
constexpr std::array<DialResponse, 17> kResponses = {{
    {"NO DIALTONE", "6", 6},
    {"NO CARRIER", "3", 7},
    {"ERROR", "4", 4},
    {"BUSY", "7", 7},
    {"OK", "0", 0},
    {"NO ANSWER", "8", 8},
    {"CONNECT", "1", 1},
    {"CONNECT 1200", "5", 1},
    {"CONNECT 2400", "10", 1},
    {"CONNECT 4800", "11", 1},
    {"CONNECT 9600", "12", 1},
    {"CONNECT 19200", "14", 1},
    {"CARRIER 300", "40", std::nullopt},
    {"CARRIER 1200", "46", std::nullopt},
    {"CARRIER 2400", "47", std::nullopt},
    {"CARRIER 4800", "48", std::nullopt},
    {"CARRIER 9600", "50", std::nullopt},
}};

}  // namespace

// Only the start has to agree, so "BUSY" followed by a line end still matches; case counts. An
// empty reply matches no row. The pointer leads into the constant table and stays valid.
const DialResponse* match_response(std::string_view response) {
    for (const DialResponse& r : kResponses)
        if (response.starts_with(r.text) || response.starts_with(r.numeric)) return &r;
    return nullptr;
}

}  // namespace app
