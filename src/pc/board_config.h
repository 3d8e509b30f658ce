// What multi-port serial boards the virtual PC carries.
//
// A board is fitted when one of its ports is: the AST ports 1-4 and 5-8 are
// two 4-port cards, the ISA DigiBoard ports 1-16 and 17-32 two 16-port
// cards, and on a Micro Channel machine the DigiBoard ports fill adapters
// of one kind in slot order, as many as the highest fitted port needs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/line.h"

namespace pc {

// One port of a board; a fitted port with no line is a UART with no cable.
struct BoardPortConfig {
    bool fitted = false;
    std::shared_ptr<Line> line;
};

// The Micro Channel DigiBoard adapters' id and the ports on each: 16 on a
// 6FE4h adapter, 4 or 8 on a 6FE5h or 6FE6h one.
struct DigiAdapterConfig {
    uint16_t id = 0x6FE5;
    int ports = 8;
};

// The adapters of a Micro Channel machine sit in slots 1-7.
constexpr int kMcaSlots = 7;
constexpr int kAstPorts = 8;
constexpr int kDigiPorts = 32;

// Whether an adapter of this id can carry this many ports.
constexpr bool digi_adapter_valid(const DigiAdapterConfig& a) {
    if (a.id == 0x6FE4) return a.ports == 16;
    return (a.id == 0x6FE5 || a.id == 0x6FE6) && (a.ports == 4 || a.ports == 8);
}

struct BoardsConfig {
    std::array<BoardPortConfig, kAstPorts> ast;
    std::array<BoardPortConfig, kDigiPorts> digi;
    DigiAdapterConfig digi_adapter;
};

}  // namespace pc
