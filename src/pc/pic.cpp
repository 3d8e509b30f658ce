#include "pc/pic.h"

#include <bit>

namespace pc {

int Pic::Chip::highest_request() const {
    // Fixed priority, line 0 first: only lines above the highest one in
    // service may interrupt it.
    const unsigned outranks = isr ? unsigned(isr & -isr) - 1 : 0xFFu;
    const unsigned requests = irr & ~imr & outranks & 0xFFu;
    return requests ? std::countr_zero(requests) : -1;
}

void Pic::Chip::ack(int n) {
    uint8_t bit = uint8_t(1u << n);
    // An edge request is used up by taking it; a level request stays until lower() clears it.
    if (!level_mode) irr &= ~bit;
    isr |= bit;
}

void Pic::Chip::eoi(std::optional<int> specific) {
    int n = -1;
    if (specific) {
        n = *specific;
    } else {
        for (int i = 0; i < 8; ++i)
            if (isr & (1u << i)) {
                n = i;
                break;
            }
    }
    if (n < 0) return;
    uint8_t bit = uint8_t(1u << n);
    isr &= ~bit;
    if (levels & bit) irr |= bit;
}

void Pic::Chip::write_command(uint8_t v) {
    if (v & 0x10) {  // ICW1
        irr = isr = 0;
        imr = 0;
        read_isr = false;
        level_mode = v & 0x08;
        expect_icw3 = !(v & 0x02);
        expect_icw4 = v & 0x01;
        // The next data write is now taken as ICW2 rather than as the mask.
        init_step = 2;
        return;
    }
    if ((v & 0x18) == 0x00) {  // OCW2
        switch (v & 0xE0) {
            case 0x20:
                eoi(std::nullopt);
                break;
            case 0x60:
                eoi(v & 7);
                break;
            default:
                break;
        }
        return;
    }
    if ((v & 0x18) == 0x08 && (v & 0x02)) read_isr = v & 0x01;  // OCW3
}

void Pic::Chip::write_data(uint8_t v) {
    switch (init_step) {
        case 2:
            // The low three bits are left clear for the line number.
            vector_base = v & 0xF8;
            init_step = expect_icw3 ? 3 : (expect_icw4 ? 4 : 0);
            return;
        case 3:
            init_step = expect_icw4 ? 4 : 0;
            return;
        case 4:
            init_step = 0;
            return;
        default:
            imr = v;
    }
}

Pic::Pic() {
    chips_[0].vector_base = 0x08;
    chips_[1].vector_base = 0x70;
    // As the BIOS leaves it: timer, keyboard and the cascade open.
    chips_[0].imr = 0xF8;
    chips_[1].imr = 0xFF;
}

void Pic::attach(IoBus& bus) {
    bus.claim(0x20, 0x21, this);
    bus.claim(0xA0, 0xA1, this);
}

void Pic::set_level_triggered(bool on) {
    chips_[0].level_mode = chips_[1].level_mode = on;
}

void Pic::update() {
    // Edge-triggered, a slave request that goes away leaves the master's irr bit set;
    // acknowledge() clears it on finding the slave empty.
    chips_[0].set_input(0x04, chips_[1].highest_request() >= 0);
    next_ = chips_[0].highest_request();
    if (next_ >= 0 && on_request_) on_request_();
}

std::optional<uint8_t> Pic::acknowledge() {
    // Copied because update() overwrites next_ before the vector is formed.
    const int m = next_;
    if (m < 0) return std::nullopt;
    if (m != 2) {
        chips_[0].ack(m);
        update();
        return uint8_t(chips_[0].vector_base + m);
    }
    const int s = chips_[1].highest_request();
    if (s < 0) {
        // The slave withdrew its request: a spurious cascade request.
        chips_[0].irr &= ~0x04;
        update();
        return std::nullopt;
    }
    chips_[1].ack(s);
    chips_[0].ack(2);
    update();
    return uint8_t(chips_[1].vector_base + s);
}

uint8_t Pic::io_read(uint16_t port) {
    Chip& c = chips_[port >= 0xA0 ? 1 : 0];
    return (port & 1) ? c.imr : c.read_command();
}

void Pic::io_write(uint16_t port, uint8_t value) {
    Chip& c = chips_[port >= 0xA0 ? 1 : 0];
    if (port & 1)
        c.write_data(value);
    else
        c.write_command(value);
    update();
}

}  // namespace pc
