// What the virtual PC is made of.
#pragma once

#include <cstdint>

namespace pc {

enum class BusType { Isa, MicroChannel };
enum class Adapter { Mda, Cga, Ega, Vga };

struct MachineConfig {
    BusType bus = BusType::Isa;
    Adapter adapter = Adapter::Vga;
    // The clock runs this many times faster than 18.2065 Hz; DOS time, which
    // derives from the tick count, speeds up with it.
    double clock_scale = 1.0;
    // No interrupt thread: a test advances virtual time itself.
    bool stepped = false;
    // Bytes the runtime's memory manager may hand out.
    uint32_t memory_budget = 256 * 1024;
    // Lines are paced at the character time of their UART's divisor and frame.
    bool baud_emulation = false;
};

}  // namespace pc
