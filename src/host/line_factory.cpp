/*
 * Turns a line spec into a line object, or throws a LineError when it cannot. Whole-word specs are
 * compared first, then the prefixes in turn, and the text after a prefix goes to the class that
 * handles it. Outgoing tcp, telnet and socket lines have connect_now() called on them before they
 * are returned.
 */
#include "host/line_factory.h"

#include "host/address_book.h"
#include "host/exec_line.h"
#include "host/hayes_modem.h"
#include "host/line_error.h"
#include "host/loopback_line.h"
#include "host/socket_line.h"
#include "host/tcp_line.h"
#include "host/telnet_line.h"
#include "host/tty_line.h"

namespace host {

namespace {

// rest is written only on a match, so a failed try leaves it as it was.
bool take_prefix(std::string& rest, const std::string& spec, const char* prefix) {
    std::string p = prefix;
    if (spec.compare(0, p.size(), p) != 0) return false;
    rest = spec.substr(p.size());
    return true;
}

}  // namespace

std::shared_ptr<pc::Line> make_line(const std::string& spec, const LineOptions& options) {
    std::string rest;
    // The caller gets a null pointer for this spec, not an error.
    if (spec == "none") return nullptr;
    if (spec == "loopback") return std::make_shared<LoopbackLine>();
    if (spec == "modem") {
        try {
            return std::make_shared<HayesModem>(ModemOptions{
                options.modem_listen, address_book_path(options.data_dir), options.clock_scale});
        } catch (const std::runtime_error& e) {
            // A runtime_error from the set-up, LineError included, gets the prefix and leaves as a
            // LineError.
            throw LineError(std::string("modem: ") + e.what());
        }
    }
    if (take_prefix(rest, spec, "exec:")) {
        if (rest.empty()) throw LineError(spec + ": no command given");
        return std::make_shared<ExecLine>(rest);
    }
    if (take_prefix(rest, spec, "tty:")) {
        if (rest.empty()) throw LineError(spec + ": no device given");
        return std::make_shared<TtyLine>(spec, rest, options.lock_dir);
    }
    if (take_prefix(rest, spec, "tcp:")) {
        auto line = std::make_shared<TcpLine>(spec, resolve_endpoint(spec, rest));
        line->connect_now(options.connect_timeout_ms);
        return line;
    }
    if (take_prefix(rest, spec, "telnet:")) {
        auto line = std::make_shared<TelnetLine>(spec, resolve_endpoint(spec, rest));
        line->connect_now(options.connect_timeout_ms);
        return line;
    }
    // Must be tried before socket:, which also matches this spec and would take listen: as part of
    // the address.
    if (take_prefix(rest, spec, "socket:listen:"))
        return std::make_shared<SocketListenLine>(spec, rest);
    if (take_prefix(rest, spec, "socket:")) {
        auto line = std::make_shared<SocketLine>(spec, unix_address(spec, rest));
        line->connect_now(options.connect_timeout_ms);
        return line;
    }
    throw LineError(spec + ": unknown line (see --help)");
}

}  // namespace host
