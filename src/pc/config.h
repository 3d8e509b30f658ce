// What the virtual PC is made of.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pc/board_config.h"
#include "pc/line.h"

namespace pc {

enum class BusType { Isa, MicroChannel };
enum class Adapter { Mda, Cga, Ega, Vga };

// The 8250-family parts a COM port can carry.
enum class UartKind { Ins8250, Ns16450, Ns16550A };

// One COM port: where its UART sits, the interrupt line its card drives and
// what is on its wire. A fitted port with no line is a UART with no cable.
struct ComPortConfig {
    uint16_t base = 0;
    uint8_t irq = 0;
    UartKind kind = UartKind::Ns16550A;
    bool fitted = true;
    std::shared_ptr<Line> line;
};

// COM1-COM4 sit where a PC's cards do and where the program's shipped
// settings look for them; COM5-COM8 where the driver's own table has them.
inline std::array<ComPortConfig, 8> default_com_ports() {
    constexpr uint16_t bases[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
    constexpr uint8_t irqs[8] = {4, 3, 5, 7, 3, 3, 3, 3};
    std::array<ComPortConfig, 8> ports;
    for (int i = 0; i < 8; ++i) {
        ports[i].base = bases[i];
        ports[i].irq = irqs[i];
    }
    return ports;
}

struct MachineConfig {
    BusType bus = BusType::Isa;
    Adapter adapter = Adapter::Vga;
    // The clock runs this many times faster than 18.2065 Hz; DOS time, which
    // derives from the tick count, speeds up with it.
    double clock_scale = 1.0;
    // No interrupt thread: a test advances virtual time itself.
    bool stepped = false;
    // The tick count starts at the host's local time of day, as a BIOS sets
    // it from the real-time clock; otherwise at midnight.
    bool time_from_host = false;
    // Bytes the runtime's memory manager may hand out.
    uint32_t memory_budget = 256 * 1024;
    // Lines are paced at the character time of their UART's divisor and frame.
    bool baud_emulation = false;
    // COM1-COM8.
    std::array<ComPortConfig, 8> com = default_com_ports();
    // The AST and DigiBoard multi-port boards.
    BoardsConfig boards;
};

}  // namespace pc
