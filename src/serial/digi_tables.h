// Where the DigiBoard ports are: their UART bases, lines, status registers,
// positions on their boards and adapter ids, indexed by port number. They
// hold the ISA boards' places until the first open on a Micro Channel
// machine replaces the entries of the adapters it finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace serial {

constexpr int kDigiPorts = 32;

using DigiColumn = std::array<uint16_t, kDigiPorts>;

struct DigiTables {
    DigiColumn base = {0x100, 0x108, 0x110, 0x118, 0x120, 0x128, 0x130, 0x138, 0x148, 0x150, 0x158,
                       0x160, 0x168, 0x170, 0x178, 0x180, 0x188, 0x190, 0x198, 0x208, 0x210, 0x218,
                       0x220, 0x228, 0x230, 0x238, 0x240, 0x248, 0x250, 0x258, 0x260, 0x268};
    DigiColumn irq = halves(3, 4);
    DigiColumn status_port = halves(0x140, 0x140);
    DigiColumn index = positions();
    DigiColumn id = halves(0, 0);
    // Set until the adapter scan has run on a Micro Channel machine.
    uint16_t scan_pending = 1;

  private:
    static constexpr DigiColumn halves(uint16_t first, uint16_t second) {
        DigiColumn c{};
        for (int i = 0; i < kDigiPorts; ++i) c[size_t(i)] = i < kDigiPorts / 2 ? first : second;
        return c;
    }
    static constexpr DigiColumn positions() {
        DigiColumn c{};
        for (int i = 0; i < kDigiPorts; ++i) c[size_t(i)] = uint16_t(i % 16);
        return c;
    }
};

}  // namespace serial
