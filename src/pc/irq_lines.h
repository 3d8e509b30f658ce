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
    // One card output wired to one line, its line and source checked once
    // when it is made: a UART's interrupt pin changes with every byte.
    class Output {
      public:
        explicit operator bool() const { return asserted_ != nullptr; }
        [[gnu::always_inline]] void drive(bool level) const {
            if (!asserted_) return;
            uint64_t& sources = *asserted_;
            const bool was = sources != 0;
            if (level)
                sources |= bit_;
            else
                sources &= ~bit_;
            if (was == (sources != 0)) return;
            if (was)
                pic_->lower(input_);
            else
                pic_->raise(input_);
        }

      private:
        friend class IrqLines;
        uint64_t* asserted_ = nullptr;  // null: wired to no line
        uint64_t bit_ = 0;
        Pic* pic_ = nullptr;
        Pic::Input input_;
    };

    explicit IrqLines(Pic& pic) : pic_(pic) {}
    // A new source id, for one card output.
    int add_source() { return next_source_++; }
    // A new source that drives line `irq`.
    Output output(int irq) {
        Output o;
        const int source = add_source();
        if (irq < 0 || irq > 15 || source >= 64) return o;
        o.asserted_ = &asserted_[irq];
        o.bit_ = uint64_t(1) << source;
        o.pic_ = &pic_;
        o.input_ = Pic::input(irq);
        return o;
    }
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
