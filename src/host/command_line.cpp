/*
 * Turns the program's arguments into a CommandLine, or into one message saying why they were
 * refused. The parser walks the list once from left to right and hands each value to a small
 * checker that answers nullopt for anything it does not accept; the first refusal ends the parse.
 * Rules that span several options wait until the walk is over, so options may come in any order,
 * and a repeated option keeps its last value. Line specs are only checked for being non-empty
 * here, and no line is opened.
 */
#include "host/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host {

namespace {

// The value is a plain int so that one table type serves enums, letters and numbers; the caller
// casts it back to the field's type.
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

// The word is lower case but the stored value is the capital letter: "e" gives 'E', which the
// parser casts back to char.
constexpr Choice kParities[] = {{"n", 'N'}, {"o", 'O'}, {"e", 'E'}, {"s", 'S'}, {"m", 'M'}};
constexpr Choice kDataBits[] = {{"5", 5}, {"7", 7}, {"8", 8}};
constexpr Choice kStopBits[] = {{"1", 1}, {"2", 2}};
constexpr Choice kEmulations[] = {{"tty", 1}, {"ansi", 2}, {"vt100", 3}, {"vt52", 4}};
constexpr Choice kFlows[] = {{"none", int(CommandLine::Flow::None)},
                             {"rtscts", int(CommandLine::Flow::RtsCts)},
                             {"xonxoff", int(CommandLine::Flow::XonXoff)}};
constexpr int kPortNames = 16;

// The match is exact, so "VGA" is refused where "vga" is taken. The accepted words are also
// spelled out in the parser's messages and in usage_text, which must follow a change to a table.
template <size_t N>
std::optional<int> choose(const Choice (&choices)[N], const std::string& text) {
    for (const Choice& c : choices)
        if (text == c.name) return c.value;
    return std::nullopt;
}

// A missing value and a malformed one both give nullopt, so callers can pass on what needs_value
// returned without testing it. The check for a leading digit refuses "-5", "+5" and " 5", which
// strtol would accept.
std::optional<long> whole_number(const std::optional<std::string>& text) {
    if (!text || text->empty() || !std::isdigit(static_cast<unsigned char>((*text)[0])))
        return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse a
    // good number.
    errno = 0;
    long n = std::strtol(text->c_str(), &end, 10);
    // The whole text must be used up: "96x" stops at the x and is refused.
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return n;
}

// "COM2" (any case) or "2": the 0-based port.
std::optional<int> port_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string digits = *text;
    // The prefix is cut only when something follows it. A bare "com" keeps its letters and is
    // refused as a number below; "COM2" becomes "2" and then port 1.
    if (digits.size() > 3 && std::tolower(static_cast<unsigned char>(digits[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(digits[1])) == 'o' &&
        std::tolower(static_cast<unsigned char>(digits[2])) == 'm')
        digits = digits.substr(3);
    std::optional<long> n = whole_number(digits);
    if (!n || *n < 1 || *n > kPortNames) return std::nullopt;
    return int(*n - 1);
}

// The port number of `arg` when it is `prefix` and a number 1 to `max`.
std::optional<int> numbered(const std::string& arg, const std::string& prefix, int max) {
    // "--digi-adapter" also begins with "--digi", but its rest is no number, so it gets nullopt
    // here and goes on to its own branch in the parser.
    if (arg.rfind(prefix, 0) != 0 || arg.size() == prefix.size()) return std::nullopt;
    const std::string digits = arg.substr(prefix.size());
    // Two digits at most keep stoi from overflowing, and the ban on a leading zero leaves one
    // spelling for each port: "--ast1" but not "--ast01".
    if (digits.size() > 2 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(digits);
    // A number above max gives nullopt as well, so the option ends up reported as unknown, not as
    // out of range.
    return n <= max ? std::optional(n) : std::nullopt;
}

// "6fe5" or "6fe5:4": the adapter id and, for the 8-bit adapters, 4 or 8
// ports (8 unless given).
std::optional<pc::DigiAdapterConfig> digi_adapter(std::string text) {
    // The id may be typed in either case, unlike the words that choose() looks up.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t colon = text.find(':');
    // Without a colon the count is npos and substr takes the whole text.
    const std::string id = text.substr(0, colon);
    pc::DigiAdapterConfig a;
    if (id == "6fe4")
        a = {0x6FE4, 16};
    else if (id == "6fe5")
        a = {0x6FE5, 8};
    else if (id == "6fe6")
        a = {0x6FE6, 8};
    else
        return std::nullopt;
    if (colon != std::string::npos) {
        const std::string ports = text.substr(colon + 1);
        // Comparing whole strings first means that stoi sees only a number it can read; "6fe5:"
        // with nothing after the colon is refused here.
        if (ports != "4" && ports != "8" && ports != "16") return std::nullopt;
        a.ports = std::stoi(ports);
    }
    // Whether this adapter can have that many ports is left to digi_adapter_valid; the test above
    // only limits the spelling.
    return pc::digi_adapter_valid(a) ? std::optional(a) : std::nullopt;
}

// What the board options ask of the machine that it cannot be; empty when
// nothing.
std::string board_conflict(const CommandLine& cl, bool adapter_given) {
    // The configuration has an adapter even when the user names none, so only the flag can tell
    // that the option was given.
    if (adapter_given && cl.bus != pc::BusType::MicroChannel)
        return "--digi-adapter needs --bus mca";
    if (cl.bus != pc::BusType::MicroChannel) return {};
    // With 4-port adapters the seven slots hold 28 ports, so a spec for --digi29 to --digi32 is
    // refused. With 8 ports the product is 56, the minimum cuts it to kDigiPorts, and the loop has
    // nothing to check.
    const int held = std::min(pc::kMcaSlots * cl.digi_adapter.ports, pc::kDigiPorts);
    for (int n = held + 1; n <= pc::kDigiPorts; ++n)
        if (!cl.digi[size_t(n - 1)].empty())
            return "--digi" + std::to_string(n) + ": seven adapters of " +
                   std::to_string(cl.digi_adapter.ports) + " ports hold ports 1-" +
                   std::to_string(held);
    return {};
}

bool valid_host_port(const std::string& s) {
    // The last colon is the separator, so a host may contain colons itself: "::1:23" splits into
    // "::1" and "23". An empty host or an empty port is refused.
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
    char* end = nullptr;
    long port = std::strtol(s.c_str() + colon + 1, &end, 10);
    return *end == '\0' && port > 0 && port < 65536;
}

}  // namespace

// The list must not include the program's own name, since element 0 is already read as an option.
// On failure the result has a message and no command line, so a caller cannot go on with half-read
// options.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    bool adapter_given = false;
    auto fail = [](std::string message) {
        return ParsedCommandLine{std::nullopt, std::move(message)};
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Only arguments starting with "--" are split, and at the first '=', so the value may
        // contain more of them: "--com1=exec:env A=1 sh" keeps "exec:env A=1 sh" whole.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Gives the text after '=' or else takes the next argument, moving i past it. It must
        // therefore be called once at most for an option, and only after the name has matched. The
        // next argument is taken even if it starts with "--", and "--log=" gives an empty string,
        // not nullopt, which is why callers test for both.
        auto needs_value = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        // Part of each flag's condition: "--help=1" fails it, matches no other branch and ends as
        // an unknown option.
        auto takes_none = [&] { return !value.has_value(); };

        if ((arg == "--help" || arg == "-h") && takes_none()) {
            // The walk goes on after this, so a bad option later in the list still makes the whole
            // parse fail.
            cl.help = true;
        } else if (arg == "--version" && takes_none()) {
            cl.version = true;
        } else if (arg == "--baud-emulation" && takes_none()) {
            cl.baud_emulation = true;
        } else if (arg.size() == 6 && arg.rfind("--com", 0) == 0 && arg[5] >= '1' &&
                   arg[5] <= '8') {
            auto v = needs_value();
            if (!v || v->empty()) return fail(arg + " needs a line spec");
            // The name has been checked to end in '1' to '8', so the index runs from 0 to 7.
            cl.com[arg[5] - '1'] = *v;
        } else if (auto ast = numbered(arg, "--ast", pc::kAstPorts)) {
            // Both this branch and the next get a port number from 1 and store at one less.
            auto v = needs_value();
            if (!v || v->empty()) return fail(arg + " needs a line spec");
            cl.ast[size_t(*ast - 1)] = *v;
        } else if (auto digi = numbered(arg, "--digi", pc::kDigiPorts)) {
            auto v = needs_value();
            if (!v || v->empty()) return fail(arg + " needs a line spec");
            cl.digi[size_t(*digi - 1)] = *v;
        } else if (arg == "--digi-adapter") {
            auto v = needs_value();
            // A missing value and an unreadable one get the same message.
            auto a = v ? digi_adapter(*v) : std::nullopt;
            if (!a)
                return fail("--digi-adapter takes 6fe4, 6fe5 or 6fe6 (6fe5:4, 6fe6:4: 4 ports)");
            cl.digi_adapter = *a;
            // Remembered for board_conflict, because --bus may still follow.
            adapter_given = true;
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
            // The order of the tests matters: end is still null when there is no value, and the
            // first test keeps it from being read. isfinite refuses "inf" and "nan", which strtod
            // accepts, and also the infinity that an overflowing number such as 1e999 gives.
            if (!v || v->empty() || *end != '\0' || !std::isfinite(x) || x <= 0)
                return fail("--clock-scale takes a positive number");
            cl.clock_scale = x;
        } else if (arg == "--modem-listen") {
            auto v = needs_value();
            if (!v || !valid_host_port(*v)) return fail("--modem-listen takes HOST:PORT");
            cl.modem_listen = *v;
        } else if (arg == "--port") {
            // The stored port counts from 0: "COM1" and "1" both give 0.
            auto p = port_number(needs_value());
            if (!p) return fail("--port takes COM1 to COM16");
            cl.port = *p;
        } else if (arg == "--baud") {
            auto n = whole_number(needs_value());
            // Only the range is checked here. The upper limit also keeps the cast to int32_t
            // exact.
            if (!n || *n <= 0 || *n > 115200)
                return fail("--baud takes bits per second, e.g. 9600");
            cl.baud = int32_t(*n);
        } else if (arg == "--parity") {
            auto v = needs_value();
            auto c = v ? choose(kParities, *v) : std::nullopt;
            if (!c) return fail("--parity takes n, o, e, s or m");
            cl.parity = char(*c);
        } else if (arg == "--data-bits") {
            auto v = needs_value();
            auto c = v ? choose(kDataBits, *v) : std::nullopt;
            if (!c) return fail("--data-bits takes 5, 7 or 8");
            cl.data_bits = *c;
        } else if (arg == "--stop-bits") {
            auto v = needs_value();
            auto c = v ? choose(kStopBits, *v) : std::nullopt;
            if (!c) return fail("--stop-bits takes 1 or 2");
            cl.stop_bits = *c;
        } else if (arg == "--emulation") {
            auto v = needs_value();
            auto c = v ? choose(kEmulations, *v) : std::nullopt;
            if (!c) return fail("--emulation takes tty, ansi, vt100 or vt52");
            cl.emulation = *c;
        } else if (arg == "--flow") {
            auto v = needs_value();
            auto c = v ? choose(kFlows, *v) : std::nullopt;
            if (!c) return fail("--flow takes rtscts, xonxoff or none");
            cl.flow = CommandLine::Flow(*c);
        } else if (arg == "--no-init" && takes_none()) {
            cl.no_init = true;
        } else if (arg == "--carrier-watch" && takes_none()) {
            cl.carrier_watch = true;
        } else if (arg == "--log") {
            auto v = needs_value();
            if (!v || v->empty()) return fail("--log takes a file name");
            cl.log = *v;
        } else {
            // The original argument is quoted, since arg has lost its "=value" by now. No branch
            // that calls needs_value leads here, so i still points at it.
            return fail("unknown option " + args[i]);
        }
    }
    // Done after the loop so that "--digi-adapter 6fe4 --bus mca" is as good as the other order.
    if (std::string conflict = board_conflict(cl, adapter_given); !conflict.empty())
        return fail(conflict);
    return ParsedCommandLine{cl, {}};
}

// Nothing ties this text to the parser: a new option, a changed limit or another default has to be
// entered here by hand.
std::string usage_text() {
    return "usage: corvana [options]\n"
           "\n"
           "A terminal program on a serial line, a program, a network host or the\n"
           "built-in modem. In the terminal, Alt-Z opens the main menu and Alt-X leaves.\n"
           "\n"
           "Lines:\n"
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
           "  --modem-listen HOST:PORT  where the modem answers incoming calls\n"
           "  --ast1 SPEC ... --ast8 SPEC\n"
           "                the ports of the AST 4-port boards (1-4 on line 3, 5-8 on\n"
           "                line 4); a board is fitted when one of its ports is given\n"
           "  --digi1 SPEC ... --digi32 SPEC\n"
           "                the DigiBoard ports: on ISA two 16-port boards (1-16 on\n"
           "                line 3, 17-32 on line 4), on Micro Channel adapters in\n"
           "                slot order, as many as the highest port given needs\n"
           "  --digi-adapter ID[:PORTS] the Micro Channel DigiBoard adapters (--bus mca):\n"
           "                            6fe4 (16 ports), 6fe5 or 6fe6 (8 ports, or 4 with :4);\n"
           "                            default 6fe5. They come set up: the first on line 5,\n"
           "                            the next on 10, 11, 12, 15, 7 and 3\n"
           "\n"
           "For this run only (the settings keep their stored values):\n"
           "  --port COMn               the port to use, COM1 to COM16\n"
           "  --baud N                  bits per second (50 to 115200, as the program lists)\n"
           "  --parity n|o|e|s|m        none, odd, even, space or mark\n"
           "  --data-bits 5|7|8         data bits per character\n"
           "  --stop-bits 1|2           stop bits\n"
           "  --emulation tty|ansi|vt100|vt52\n"
           "                            the terminal emulation\n"
           "  --flow rtscts|xonxoff|none\n"
           "                            flow control on the line\n"
           "  --no-init                 do not send the modem set-up string at start-up\n"
           "  --carrier-watch           end a file transfer when the line's carrier drops\n"
           "  --log FILE                append every byte received from the line to FILE\n"
           "\n"
           "The machine:\n"
           "  --bus isa|mca             the machine's bus (default isa)\n"
           "  --adapter vga|ega|cga|mda the display adapter (default vga)\n"
           "  --baud-emulation          pace each line at its UART's speed\n"
           "  --clock-scale X           run the clock X times faster\n"
           "\n"
           "  -h, --help                print this text and exit\n"
           "  --version                 print the library version and exit\n"
           "\n"
           "Settings: the tables PXDeFalt.dbf and PXDial.dbf and the modem's address\n"
           "book PXModem.txt live in the directory that PXTERM names, or else in\n"
           "$XDG_CONFIG_HOME/corvana (~/.config/corvana), which the first run makes\n"
           "from the shipped defaults. See corvana(1).\n"
           "\n"
           "Exit status: 0 after Alt-X, 1 when the program ends on an error, 2 for a\n"
           "bad command line or a line that cannot be had at start-up, 129 when its\n"
           "terminal hangs up or its standard input ends.\n";
}

}  // namespace host
