/*
 * Turns the shared state into forms that other code can use: named values for call texts, the call
 * texts of a board, and the colours of an adapter. A text such as "PXCloseCom(nPort,nComOption)"
 * finds its arguments in a table that evaluate() builds anew for each call, so a change to a
 * member shows in the next one.
 */
#include "app/state.h"

#include <algorithm>

#include "api/registry.h"
#include "runtime/call_text.h"

namespace app {

using runtime::Value;

runtime::VariableTable AppState::variables() const {
    runtime::VariableTable v;
    auto num = [&](const char* name, int32_t n) {
        // The value's size decides its type: 19200 fits 16 bits and becomes an integer, 38400 does
        // not and becomes a long.
        v.define(name,
                 n >= INT16_MIN && n <= INT16_MAX ? Value::integer(int16_t(n)) : Value::long_(n));
    };
    num("nTermType", nTermType);
    num("nPort", nPort);
    num("nBaud", nBaud);
    num("nParity", nParity);
    num("nWordLen", nWordLen);
    num("nStopBits", nStopBits);
    num("nMaxRow", nMaxRow);
    num("nBoard", nBoard);
    num("nComOption", nComOption);
    num("nWaitSecs", nWaitSecs);
    num("nCallCount", nCallCount);
    num("nCursorStyle", nCursorStyle);
    num("nXferDisplay", nXferDisplay);
    num("nNormAttr", nNormAttr);
    num("nStatAttr", nStatAttr);
    v.define("lPortOpen", Value::logical(lPortOpen));
    v.define("cFileName", Value::string(cFileName));
    v.define("cLastPhone", Value::string(cLastPhone));
    v.define("cLastName", Value::string(cLastName));
    return v;
}

Value AppState::evaluate(std::string_view call_text) const {
    return runtime::evaluate_call(call_text, variables(), api::registry());
}

void AppState::set_board_calls() {
    // A board number outside 1 to 3 takes the texts of board 1, which keeps the index inside the
    // tables.
    size_t i = nBoard >= 1 && nBoard <= 3 ? size_t(nBoard - 1) : 0;
    cOpenCall = kOpenCalls[i];
    cCloseCall = kCloseCalls[i];
}

void AppState::set_colours(bool colour) {
    if (colour) {
        nNormAttr = 0x1F;  // bright white on blue
        nStatAttr = 0x5F;  // bright white on magenta
        cStdColour = "w+/b,w+/rb+,n";
        cEmphColour = "gr+/b,gr+/rb+,n";
        cTitleColour = "gr+/bg+,w+/b,n";
        cBrowseColour = "w+/b,w+/bg+,n";
    } else {
        nNormAttr = 0x07;
        nStatAttr = 0x70;
        cStdColour = "w+/n,n/w+,n";
        cEmphColour = "w/n,n/w,n";
        cTitleColour = "n/w,w/n,n";
        cBrowseColour = "w/n,n/w,n";
    }
}

bool is_listed_baud(int32_t baud) {
    // The texts are padded for display; stol skips the leading blanks, so "  2400" matches 2400.
    return std::any_of(kBaudTexts.begin(), kBaudTexts.end(),
                       [&](std::string_view t) { return std::stol(std::string(t)) == baud; });
}

}  // namespace app
