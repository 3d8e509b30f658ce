#include "host/command_line.h"

#include <cmath>
#include <cstdlib>

namespace host {

namespace {

struct Choice {
    const char* name;
    int value;
};

constexpr Choice kBuses[] = {{"isa", int(pc::BusType::Isa)},
                             {"mca", int(pc::BusType::MicroChannel)}};
constexpr Choice kAdapters[] = {{"vga", int(pc::Adapter::Vga)},
                                {"ega", int(pc::Adapter::Ega)},
                                {"cga", int(pc::Adapter::Cga)},
                                {"mda", int(pc::Adapter::Mda)}};

template <size_t N>
std::optional<int> choose(const Choice (&choices)[N], const std::string& text) {
    for (const Choice& c : choices)
        if (text == c.name) return c.value;
    return std::nullopt;
}

bool valid_host_port(const std::string& s) {
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    char* end = nullptr;
    long port = std::strtol(s.c_str() + colon + 1, &end, 10);
    return *end == '\0' && port > 0 && port < 65536;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    auto fail = [](std::string message) {
        return ParsedCommandLine{std::nullopt, std::move(message)};
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto needs_value = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto takes_none = [&] { return !value.has_value(); };

        if (arg == "--help" && takes_none()) {
            cl.help = true;
        } else if (arg == "--version" && takes_none()) {
            cl.version = true;
        } else if (arg == "--baud-emulation" && takes_none()) {
            cl.baud_emulation = true;
        } else if (arg.size() == 6 && arg.rfind("--com", 0) == 0 && arg[5] >= '1' &&
                   arg[5] <= '8') {
            auto v = needs_value();
            if (!v || v->empty()) return fail(arg + " needs a line spec");
            cl.com[arg[5] - '1'] = *v;
        } else if (arg == "--bus") {
            auto v = needs_value();
            auto c = v ? choose(kBuses, *v) : std::nullopt;
            if (!c) return fail("--bus takes isa or mca");
            cl.bus = pc::BusType(*c);
        } else if (arg == "--adapter") {
            auto v = needs_value();
            auto c = v ? choose(kAdapters, *v) : std::nullopt;
            if (!c) return fail("--adapter takes vga, ega, cga or mda");
            cl.adapter = pc::Adapter(*c);
        } else if (arg == "--clock-scale") {
            auto v = needs_value();
            char* end = nullptr;
            double x = v ? std::strtod(v->c_str(), &end) : 0;
            if (!v || v->empty() || *end != '\0' || !std::isfinite(x) || x <= 0)
                return fail("--clock-scale takes a positive number");
            cl.clock_scale = x;
        } else if (arg == "--modem-listen") {
            auto v = needs_value();
            if (!v || !valid_host_port(*v)) return fail("--modem-listen takes HOST:PORT");
            cl.modem_listen = *v;
        } else {
            return fail("unknown option " + args[i]);
        }
    }
    return ParsedCommandLine{cl, {}};
}

std::string usage_text() {
    return "usage: corvana [options]\n"
           "\n"
           "  --com1 SPEC ... --com8 SPEC\n"
           "                what is on the wire of COM1-COM8 (COM1: modem, others: none):\n"
           "                  none                a UART with no cable\n"
           "                  loopback            a loop-back plug (RTS->CTS, DTR->DSR and DCD)\n"
           "                  modem               the built-in Hayes modem\n"
           "                  exec:CMD            CMD run by /bin/sh on a pseudo-terminal\n"
           "                  tty:PATH            a serial device, e.g. tty:/dev/ttyS0\n"
           "                  tcp:HOST:PORT       a TCP connection\n"
           "                  telnet:HOST:PORT    a telnet connection\n"
           "                  socket:PATH         connect to a unix stream socket\n"
           "                  socket:listen:PATH  listen at a unix socket for one peer\n"
           "  --bus isa|mca             the machine's bus (default isa)\n"
           "  --adapter vga|ega|cga|mda the display adapter (default vga)\n"
           "  --baud-emulation          pace each line at its UART's speed\n"
           "  --clock-scale X           run the clock X times faster\n"
           "  --modem-listen HOST:PORT  where the modem answers incoming calls\n"
           "  --help                    print this text and exit\n"
           "  --version                 print the library version and exit\n";
}

}  // namespace host
