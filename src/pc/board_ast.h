// The AST 4-port card: four UARTs on one interrupt line, an interrupt
// status register and a re-arm port.
//
// The status register takes the place of the fourth UART's scratch
// register. Its low four bits read 0 for each UART that wants service (bit i
// for the UART at index i) and 1 for the others; the high four read 0.
// Writing it with bit 7 set selects the shared interrupt: until then the card
// drives no interrupt at all.
//
// The card's interrupt output is a latch: it rises when a UART wants service
// while the card is armed, and that disarms it. It falls when no UART wants
// service any more, and it cannot rise again until a write to the re-arm port
// arms the card anew; so a program that forgets the re-arm gets no further
// interrupts from the card.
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

struct AstLayout {
    std::array<uint16_t, 4> bases;
    uint16_t status_port;
    uint16_t rearm_port;
    uint8_t irq;
};

// Where the two cards sit: ports 1-4 and ports 5-8.
inline constexpr std::array<AstLayout, 2> kAstCards = {{
    {{0x2A0, 0x2A8, 0x2B0, 0x2B8}, 0x2BF, 0x2F3, 3},
    {{0x1A0, 0x1A8, 0x1B0, 0x1B8}, 0x1BF, 0x2F4, 4},
}};

class AstCard : public IoDevice {
  public:
    static constexpr uint8_t kSharedInterrupt = 0x80;

    explicit AstCard(const AstLayout& layout) : layout_(layout) {}

    void fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports);
    void unfit(Machine& m);

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

  private:
    void update_output();

    const AstLayout layout_;
    BoardUarts uarts_;
    IrqLines* lines_ = nullptr;
    int source_ = -1;
    bool shared_ = false;
    bool armed_ = true;
    bool output_ = false;
};

}  // namespace pc
