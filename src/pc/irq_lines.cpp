/*
 * Tracks each line's sources as bits and tells the PIC only when the first asserts or the last
 * lets go.
 */
#include "pc/irq_lines.h"

namespace pc {

void IrqLines::set(int source, int irq, bool level) {
    if (irq < 0 || irq > 15 || source < 0 || source >= 64) return;
    uint64_t bit = uint64_t(1) << source;
    uint64_t before = asserted_[irq];
    asserted_[irq] = level ? (before | bit) : (before & ~bit);
    if ((before != 0) != (asserted_[irq] != 0)) pic_.set_line(irq, asserted_[irq] != 0);
}

}  // namespace pc
