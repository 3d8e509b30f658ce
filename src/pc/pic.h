// The two cascaded 8259A interrupt controllers of an AT-class machine.
//
// The master at 20h/21h serves lines 0-7, the slave at A0h/A1h lines 8-15
// and drives the master's line 2. Fixed priority, non-specific and specific
// EOI, IRR/ISR reads through OCW3, and the ICW initialisation sequence. A
// line still asserted after its EOI is requested again, so an interrupt that
// arrives between a handler's last register read and its EOI is not lost.
//
// Every UART byte raises and drops a line, so the request to acknowledge next
// is worked out once per change and kept, not searched for at each question.
//
// All calls are made with the device lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/io_bus.h"

namespace pc {

class Pic : public IoDevice {
  public:
    Pic();
    void attach(IoBus& bus);
    // Edge-triggered (ISA) or level-triggered (Micro Channel) inputs.
    void set_level_triggered(bool on);

    // Every UART byte comes through here, so it is inline. An edge-triggered
    // line that falls, or one already requested, changes nothing that
    // update() looks at.
    void set_line(int irq, bool level) {
        if (irq >= 0 && irq <= 15) set_input(input(irq), level);
    }
    // A line 0-15 found once, for a caller that drives it often.
    struct Input {
        uint8_t chip = 0;
        uint8_t bit = 0;
    };
    static Input input(int irq) { return {uint8_t(irq >> 3), uint8_t(1u << (irq & 7))}; }
    void set_input(Input in, bool level) {
        if (chips_[in.chip].set_input(in.bit, level)) update();
    }
    // The input's level went high, or low.
    void raise(Input in) {
        if (chips_[in.chip].raise(in.bit)) update();
    }
    void lower(Input in) {
        if (chips_[in.chip].lower(in.bit)) update();
    }
    // True while an unmasked request outranks everything in service.
    bool interrupt_pending() const { return next_ >= 0; }
    // INTA: the vector of the highest request, now in service.
    std::optional<uint8_t> acknowledge();

    uint8_t mask(int chip) const { return chips_[chip].imr; }
    uint8_t in_service(int chip) const { return chips_[chip].isr; }
    uint8_t requests(int chip) const { return chips_[chip].irr; }

    // Called (with the device lock held) whenever a request may have become
    // pending, so a sleeping interrupt thread can be woken.
    void set_on_request(std::function<void()> fn) { on_request_ = std::move(fn); }

    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

  private:
    struct Chip {
        uint8_t irr = 0, isr = 0, imr = 0xFF, levels = 0;
        uint8_t vector_base = 0;
        bool level_mode = false;
        bool read_isr = false;
        int init_step = 0;  // 0: running; 2..4: expecting ICW2..ICW4
        bool expect_icw3 = false, expect_icw4 = false;

        // Each returns whether the request register changed.
        bool set_input(uint8_t bit, bool level) { return level ? raise(bit) : lower(bit); }
        bool raise(uint8_t bit) {
            const uint8_t before = irr;
            // Edge-triggered, a rise requests; level-triggered, the level.
            if (level_mode || !(levels & bit)) irr |= bit;
            levels |= bit;
            return irr != before;
        }
        bool lower(uint8_t bit) {
            levels &= uint8_t(~bit);
            if (!level_mode) return false;
            const uint8_t before = irr;
            irr &= uint8_t(~bit);
            return irr != before;
        }
        // The highest unmasked request that outranks everything in service,
        // or -1.
        int highest_request() const;
        void ack(int n);
        void eoi(std::optional<int> specific);
        uint8_t read_command() const { return read_isr ? isr : irr; }
        void write_command(uint8_t v);
        void write_data(uint8_t v);
    };

    // After any change: the slave's request on the master's line 2, and the
    // master's request to take next.
    void update();

    Chip chips_[2];
    int next_ = -1;  // the master's highest_request()
    std::function<void()> on_request_;
};

}  // namespace pc
