/*
 * Merges the pending bits of four UARTs into one latched interrupt output. UART changes and port
 * writes both end in update_output, which works out the level from shared_, armed_ and the pending
 * set and passes it to the interrupt lines.
 */
#include "pc/board_ast.h"

namespace pc {

void AstCard::fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports) {
    lines_ = &lines;
    source_ = lines.add_source();
    uarts_.fit(m, layout_.bases, ports, BoardUarts::Gate::Interrupt, [this] { update_output(); });
    // After the UARTs: the status register answers in the last one's range.
    m.io().claim(layout_.status_port, layout_.status_port, this);
    m.io().claim(layout_.rearm_port, layout_.rearm_port, this);
}

void AstCard::unfit(Machine& m) {
    m.io().release(this);
    uarts_.unfit(m);
    lines_ = nullptr;
}

uint8_t AstCard::io_read(uint16_t port) {
    if (port != layout_.status_port) return 0xFF;
    // Pending 0101b reads 0Ah.
    return uint8_t(~uarts_.pending() & 0x0F);
}

void AstCard::io_write(uint16_t port, uint8_t value) {
    if (port == layout_.status_port)
        shared_ = value & kSharedInterrupt;
    else
        armed_ = true;
    update_output();
}

void AstCard::update_output() {
    if (!shared_ || uarts_.pending() == 0) {
        output_ = false;
    } else if (armed_) {
        // The rise uses up armed_; output_ then stays high until nothing is pending or shared_ is
        // cleared.
        output_ = true;
        armed_ = false;
    }
    if (lines_) lines_->set(source_, layout_.irq, output_);
}

}  // namespace pc
