// The machine's COM ports: a UART on a standard serial card per fitted port
// of the configuration, wired to its line.
//
// A standard card drives its interrupt line only while the UART's OUT2 pin is
// active, which is why a program sets MCR bit 3 to get interrupts. At boot
// the UARTs are reset and programmed to 2400 bits/s, 8N1, their lines are
// attached, the BIOS data area lists COM1-COM4's base addresses, and the
// BIOS serial services (int 14h) are installed.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "pc/config.h"
#include "pc/irq_lines.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace pc {

// Puts a UART of this kind at `base` on the machine's bus, in the state the
// BIOS leaves it in, wired to `line` (null: no cable); `pins` is how its
// card wires the interrupt and OUT pins. Every serial card fits its UARTs
// through this.
std::unique_ptr<Uart> fit_uart(Machine& m, UartKind kind, uint16_t base, Line* line,
                               std::function<void(const UartPins&)> pins);
// The same on a standard COM card, whose UART's INTRPT, gated by OUT2,
// drives `irq`.
std::unique_ptr<Uart> fit_uart(Machine& m, UartKind kind, uint16_t base, Line* line,
                               IrqLines::Output irq);
// Takes a fitted UART off its line and the bus, once the event loop has
// stopped.
void unfit_uart(Machine& m, std::unique_ptr<Uart>& uart);

class ComPorts : public Device {
  public:
    static constexpr int kPorts = 8;

    void boot(Machine& m) override;
    void shutdown() override;

    // The UART of COM(index + 1), or null when that port is not fitted.
    Uart* uart(int index) const;
    // Interrupt lines shared with other cards (the multi-port boards).
    IrqLines* irq_lines() const { return irq_lines_.get(); }

  private:
    Machine* machine_ = nullptr;
    std::unique_ptr<IrqLines> irq_lines_;
    std::array<std::unique_ptr<Uart>, kPorts> uarts_;
};

}  // namespace pc
