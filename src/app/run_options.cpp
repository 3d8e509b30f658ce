/*
 * Checks the command line's options and lays them over the shared state. An option that was not
 * given leaves the setting as read. check_options must have passed before apply_run_options is
 * called; the flow control has its own step because it needs an open port.
 */
#include "app/run_options.h"

#include <string>

#include "api/registry.h"

namespace app {

namespace {

std::optional<size_t> parity_index(char letter) {
    for (size_t i = 0; i < kParityNames.size(); ++i)
        if (kParityNames[i][0] == letter) return i;
    return std::nullopt;
}

}  // namespace

std::string check_options(const RunOptions& o) {
    if (o.baud && !is_listed_baud(*o.baud))
        return "--baud " + std::to_string(*o.baud) + " is not a speed the program offers";
    if (o.parity && !parity_index(*o.parity))
        return std::string("--parity ") + *o.parity + " is not a parity";
    // The option holds 0 for COM1, while the message names ports as the user types them.
    if (o.port && (*o.port < 0 || *o.port >= int(kPortNames.size())))
        return "--port takes COM1 to COM" + std::to_string(kPortNames.size());
    return {};
}

void apply_run_options(AppState& s, const RunOptions& o) {
    if (o.term_type) s.nTermType = *o.term_type;
    if (o.port) s.nPort = *o.port;
    if (o.baud) s.nBaud = *o.baud;
    // Dereferenced without a test: a letter that check_options would refuse has no index here.
    if (o.parity) s.nParity = kParityCodes[*parity_index(*o.parity)];
    if (o.word_length) s.nWordLen = *o.word_length;
    if (o.stop_bits) s.nStopBits = *o.stop_bits;
}

void apply_run_flow(AppState& s, const RunOptions& o) {
    if (!o.flow || !s.lPortOpen) return;
    // One choice sets both flags, so asking for RtsCts also turns XON/XOFF off, and None turns off
    // both.
    s.lRtsCts = *o.flow == RunOptions::Flow::RtsCts;
    s.lXonXoff = *o.flow == RunOptions::Flow::XonXoff;
    using runtime::Value;
    const Value port = Value::integer(int16_t(s.nPort));
    api::call("PXSRTSCTSF", {port, Value::logical(s.lRtsCts)});
    api::call("PXSXONOFFF", {port, Value::logical(s.lXonXoff)});
}

void apply_run_transfers(const RunOptions& o) {
    using runtime::Value;
    if (o.carrier_watch) api::call("PXSETTRANS", {Value::integer(1), Value::logical(true)});
}

}  // namespace app
