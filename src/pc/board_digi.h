// DigiBoard cards: the 16-port ISA cards and the Micro Channel adapters.
//
// A UART on a DigiBoard wants service when its interrupt output is active
// and its OUT2 is set. The card drives its interrupt line while any of its
// UARTs wants service.
//
// ISA: ports 1-16 are one card on line 3 and ports 17-32 another on line 4,
// and both answer at the status register 140h. It reads the index on its
// card (0-15) of a UART that wants service, the lowest one of the first card
// before any of the second, or FFh when none does.
//
// Micro Channel: each adapter's status register has a bit per UART, set
// while that UART wants service; 8 bits wide on the 6FE5h and 6FE6h
// adapters, 16 bits (two ports, low byte first) on the 6FE4h one. An
// adapter's I/O base, interrupt line and status port are what its POS
// registers say, as the set-up program left them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/board_config.h"
#include "pc/board_uarts.h"
#include "pc/io_bus.h"
#include "pc/irq_lines.h"
#include "pc/machine.h"

namespace pc {

// The UART bases of the ISA cards.
inline constexpr std::array<uint16_t, kDigiPorts> kDigiIsaBases = {
    0x100, 0x108, 0x110, 0x118, 0x120, 0x128, 0x130, 0x138, 0x148, 0x150, 0x158,
    0x160, 0x168, 0x170, 0x178, 0x180, 0x188, 0x190, 0x198, 0x208, 0x210, 0x218,
    0x220, 0x228, 0x230, 0x238, 0x240, 0x248, 0x250, 0x258, 0x260, 0x268};
constexpr uint16_t kDigiIsaStatusPort = 0x140;
constexpr int kDigiIsaCardPorts = 16;

class DigiIsaCards : public IoDevice {
  public:
    static constexpr uint8_t kNone = 0xFF;

    // Fits the cards with a fitted port among `ports` (all 32).
    void fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports);
    void unfit(Machine& m);

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t, uint8_t) override {}

  private:
    struct Card {
        BoardUarts uarts;
        int source = -1;
        uint8_t irq = 0;
        bool fitted = false;
    };
    void update_output(Card& card);

    std::array<Card, 2> cards_;
    IrqLines* lines_ = nullptr;
};

// Where adapter n of a Micro Channel machine sits, and its POS registers.
struct DigiAdapterLayout {
    uint16_t base;
    uint16_t status_port;
    uint8_t irq;
    std::array<uint8_t, 8> pos;
};
// The layout of the adapter in slot `slot` (0-6); its ports follow one
// another eight apart from the base.
DigiAdapterLayout digi_adapter_layout(const DigiAdapterConfig& config, int slot);
// How many adapters the fitted ports need.
int digi_adapters_needed(const DigiAdapterConfig& config, std::span<const BoardPortConfig> ports);

class DigiMcaAdapter : public IoDevice {
  public:
    DigiMcaAdapter(const DigiAdapterConfig& config, int slot)
        : config_(config), layout_(digi_adapter_layout(config, slot)) {}

    // Fits the adapter's UARTs, wired to `ports` (this adapter's share).
    void fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports);
    void unfit(Machine& m);
    uint8_t pos(int reg) const { return layout_.pos[size_t(reg & 7)]; }

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t, uint8_t) override {}

  private:
    void update_output();

    const DigiAdapterConfig config_;
    const DigiAdapterLayout layout_;
    BoardUarts uarts_;
    IrqLines* lines_ = nullptr;
    int source_ = -1;
};

}  // namespace pc
