// Interrupt request lines that several cards may drive at once.
//
// A line is asserted while any of its sources asserts it (wired OR), so two
// COM ports on IRQ 3 do not cancel each other's requests. Called with the
// device lock held.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pic.h"

namespace pc {

class IrqLines {
  public:
    explicit IrqLines(Pic& pic) : pic_(pic) {}
    // A new source id, for one card output.
    int add_source() { return next_source_++; }
    // Source `source` drives line `irq` to `level`. Every UART byte comes
    // through here, so it is inline.
    void set(int source, int irq, bool level) {
        if (irq < 0 || irq > 15 || source < 0 || source >= 64) return;
        const uint64_t bit = uint64_t(1) << source;
        const uint64_t before = asserted_[irq];
        const uint64_t after = level ? (before | bit) : (before & ~bit);
        asserted_[irq] = after;
        if ((before != 0) != (after != 0)) pic_.set_line(irq, after != 0);
    }

  private:
    Pic& pic_;
    int next_source_ = 0;
    // Per line, the sources that assert it.
    std::array<uint64_t, 16> asserted_{};
};

}  // namespace pc
