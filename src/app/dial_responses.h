// The modem responses that the auto-dialler knows, in the order it tries
// them, and what each means for the call.
#pragma once

#include <optional>
#include <string_view>

namespace app {

struct DialResponse {
    std::string_view text;
    std::string_view numeric;
    // The call's result code; none for a response that is only shown.
    std::optional<int> result;
};

// The first row whose text or numeric form begins the response; none for a
// response that no row begins (a RING, the echo of the dial command).
const DialResponse* match_response(std::string_view response);

}  // namespace app
