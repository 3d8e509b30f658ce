/*
 * Folds the service requests of one card's UARTs into a bit mask, which each UART's pin callback
 * keeps current and pending() reports.
 */
#include "pc/board_uarts.h"

#include "pc/com_ports.h"

namespace pc {

void BoardUarts::fit(Machine& m, std::span<const uint16_t> bases,
                     std::span<const BoardPortConfig> ports, Gate gate,
                     std::function<void()> changed) {
    for (size_t i = 0; i < bases.size(); ++i) {
        const uint32_t bit = uint32_t(1) << i;
        Line* line = i < ports.size() ? ports[i].line.get() : nullptr;
        // The callback keeps this, so the object must stay in place until unfit().
        uarts_.push_back(fit_uart(m, UartKind::Ns16550A, bases[i], line,
                                  [this, bit, gate, changed](const UartPins& p) {
                                      bool wants = p.intr;
                                      if (gate == Gate::InterruptAndOut2) wants = wants && p.out2;
                                      // With InterruptAndOut2, UART 2 asserting its interrupt
                                      // while OUT2 is low leaves bit 2 (0x4) clear; an unchanged
                                      // mask does not run changed.
                                      uint32_t before = pending_;
                                      pending_ = wants ? (pending_ | bit) : (pending_ & ~bit);
                                      if (pending_ != before && changed) changed();
                                  }));
    }
}

void BoardUarts::unfit(Machine& m) {
    for (auto& uart : uarts_) unfit_uart(m, uart);
    uarts_.clear();
    pending_ = 0;
}

}  // namespace pc
