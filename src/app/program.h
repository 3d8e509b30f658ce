// The terminal program from start-up to leaving, on the current machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the command line asks of this run only. The values apply after the
// settings are read and are never stored.
struct RunOptions {
    std::optional<int> port;  // 0-based
    std::optional<int32_t> baud;
    std::optional<char> parity;  // the first letter of a parity name: N, O, E, S, M
    std::optional<int> word_length;
    std::optional<int> stop_bits;
    std::optional<int> term_type;  // 1-4
    enum class Flow { None, RtsCts, XonXoff };
    std::optional<Flow> flow;
    // Leave the modem set-up string unsent.
    bool no_init = false;
    // Transfers end with PXCNOCARRIER when the line's carrier drops.
    bool carrier_watch = false;
    // The data directory when PXTERM is not set at all; empty: the current one.
    std::string settings_dir;
};

// Empty when the options can be used; otherwise what is wrong, in one line.
std::string check_options(const RunOptions& options);

struct RunResult {
    // 0 after the user left with Alt-X.
    int status = 0;
    // Why the program ended otherwise, as one line for the user.
    std::string message;
    // After a runtime error: the error and the routines that led to it.
    std::vector<std::string> report;
};

// Runs until the user leaves or the program ends on a failure; the port is
// closed and the tables are closed on every way out.
RunResult run(const RunOptions& options = {});

}  // namespace app
