// Drives a UART of a threaded machine by polling its registers, as a
// program without interrupts would: for tests of line backends.
#pragma once

#include <chrono>
#include <string>

#include "pc/machine.h"
#include "pc/uart.h"
#include "support/machine_fixture.h"

namespace testsupport {

class UartPort {
  public:
    UartPort(pc::Machine& m, uint16_t base) : m_(m), base_(base) {}

    uint8_t in(uint8_t reg) { return m_.io().in8(uint16_t(base_ + reg)); }
    void out(uint8_t reg, uint8_t v) { m_.io().out8(uint16_t(base_ + reg), v); }

    // Sends every byte, waiting for THRE before each. False on time-out.
    bool write(const std::string& bytes,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        for (char c : bytes) {
            if (!wait_until([&] { return in(pc::Uart::LSR)&pc::Uart::LSR_THRE; }, limit))
                return false;
            out(pc::Uart::THR, uint8_t(c));
        }
        return true;
    }
    // Reads until `n` bytes came or the time ran out.
    std::string read(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string got;
        wait_until(
            [&] {
                while (got.size() < n && (in(pc::Uart::LSR)&pc::Uart::LSR_DR))
                    got += char(in(pc::Uart::RBR));
                return got.size() >= n;
            },
            limit);
        return got;
    }
    // MSR bits 4-7.
    uint8_t inputs() { return in(pc::Uart::MSR)&0xF0; }
    bool wait_inputs(uint8_t bits, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_until([&] { return inputs() == bits; }, limit);
    }
    void set_mcr(uint8_t v) { out(pc::Uart::MCR, v); }

  private:
    pc::Machine& m_;
    uint16_t base_;
};

}  // namespace testsupport
