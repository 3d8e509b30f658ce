// The program's command line.
//
//   corvana [--com1 SPEC ... --com8 SPEC] [--bus isa|mca]
//           [--adapter vga|ega|cga|mda] [--baud-emulation] [--clock-scale X]
//           [--modem-listen HOST:PORT] [--help] [--version]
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
    pc::BusType bus = pc::BusType::Isa;
    pc::Adapter adapter = pc::Adapter::Vga;
    bool baud_emulation = false;
    double clock_scale = 1.0;
    // Where the built-in modem answers incoming calls; empty: it does not.
    std::string modem_listen;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    std::optional<CommandLine> options;
    std::string error;  // set when options is empty
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The --help text.
std::string usage_text();

}  // namespace host
