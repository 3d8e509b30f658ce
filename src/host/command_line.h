// The program's command line.
//
//   corvana [--com1 SPEC ... --com8 SPEC] [--ast1 SPEC ... --ast8 SPEC]
//           [--digi1 SPEC ... --digi32 SPEC] [--digi-adapter ID[:PORTS]]
//           [--bus isa|mca] [--adapter vga|ega|cga|mda] [--baud-emulation]
//           [--clock-scale X] [--modem-listen HOST:PORT] [run-time line options]
//           [--no-init] [--carrier-watch] [--log FILE] [-h|--help] [--version]
//
// Parsing never exits: it returns the options, or an error message.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pc/config.h"

namespace host {

struct CommandLine {
    // Line specs of COM1-COM8.
    std::array<std::string, 8> com = {"modem", "none", "none", "none",
                                      "none",  "none", "none", "none"};
    // Line specs of the AST ports 1-8 and the DigiBoard ports 1-32; empty
    // for a port not given (its board is fitted when one of its ports is).
    std::array<std::string, pc::kAstPorts> ast;
    std::array<std::string, pc::kDigiPorts> digi;
    // The DigiBoard adapters of a Micro Channel machine.
    pc::DigiAdapterConfig digi_adapter;
    pc::BusType bus = pc::BusType::Isa;
    pc::Adapter adapter = pc::Adapter::Vga;
    bool baud_emulation = false;
    double clock_scale = 1.0;
    // Where the built-in modem answers incoming calls; empty: it does not.
    std::string modem_listen;
    bool help = false;
    bool version = false;

    // For this run only, over what the settings table holds; never stored.
    std::optional<int> port;  // 0-based: COM1 is 0
    std::optional<int32_t> baud;
    std::optional<char> parity;  // N, O, E, S or M
    std::optional<int> data_bits;
    std::optional<int> stop_bits;
    std::optional<int> emulation;  // 1 TTY, 2 ANSI, 3 VT-100, 4 VT-52
    enum class Flow { None, RtsCts, XonXoff };
    std::optional<Flow> flow;
    // Leave the modem set-up string unsent.
    bool no_init = false;
    // Transfers end when the line's carrier drops.
    bool carrier_watch = false;
    // Where every byte received from the lines is appended; empty: nowhere.
    std::string log;
};

struct ParsedCommandLine {
    std::optional<CommandLine> options;
    std::string error;  // set when options is empty
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The --help text.
std::string usage_text();

}  // namespace host
