// The UARTs of one multi-port card and which of them want service.
//
// A card routes its UARTs' interrupt outputs into its status register and
// its own interrupt line instead of straight onto the bus. Each UART is
// fitted as a COM port's is (fit_uart), so it has the same model, line
// backends and baud emulation. Called with the device lock held, like
// every device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pc/board_config.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace pc {

class BoardUarts {
  public:
    // Which pins make a UART count as wanting service.
    enum class Gate { Interrupt, InterruptAndOut2 };

    // Fits a UART at each base, wired to the line of the port at the same
    // index; `changed` runs whenever the pending set changes.
    void fit(Machine& m, std::span<const uint16_t> bases, std::span<const BoardPortConfig> ports,
             Gate gate, std::function<void()> changed);
    void unfit(Machine& m);

    // Bit i set: UART i wants service.
    uint32_t pending() const { return pending_; }

  private:
    std::vector<std::unique_ptr<Uart>> uarts_;
    uint32_t pending_ = 0;
};

}  // namespace pc
