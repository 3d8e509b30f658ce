// Micro Channel adapter set-up: the slot select port 96h, the POS registers
// of the selected slot and the BIOS service that names their address
// (int 15h, AX = C400h, which returns it in DX).
//
// Writing 96h with bit 3 set and a slot number 0-6 in bits 0-2 puts that
// slot's adapter into set-up: the eight bytes from the POS base then read
// its POS registers (an empty slot reads FFh). Writing it with bit 3 clear
// ends set-up. The adapters' settings are fixed as the set-up program left
// them, so writes to the POS registers change nothing.
#pragma once

#include <array>
#include <cstdint>

#include "pc/board_digi.h"
#include "pc/io_bus.h"
#include "pc/machine.h"

namespace pc {

class PosSetup : public IoDevice {
  public:
    static constexpr uint16_t kSelectPort = 0x96;
    static constexpr uint16_t kPosBase = 0x100;
    static constexpr uint8_t kSetup = 0x08;

    // Adapter of slot n, or null for an empty slot.
    explicit PosSetup(std::array<const DigiMcaAdapter*, kMcaSlots> slots) : slots_(slots) {}

    // Claims the ports and installs the BIOS service.
    void install(Machine& m);
    void uninstall(Machine& m);

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

  private:
    std::array<const DigiMcaAdapter*, kMcaSlots> slots_;
    uint8_t select_ = 0;
};

}  // namespace pc
