// The system timer: IRQ 0 at 18.2065 Hz, times the configured scale.
//
// On an ISA machine each tick is an edge on IRQ 0. A Micro Channel machine's
// interrupt controller is level-triggered, so there the timer output is
// latched high until the clock handler resets it through bit 7 of system
// control port B (61h), as the PS/2 BIOS does.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/event_loop.h"
#include "pc/io_bus.h"
#include "pc/pic.h"

namespace pc {

class Clock : public IoDevice {
  public:
    static constexpr double kHz = 1193182.0 / 65536.0;

    Clock(EventLoop& loop, IoBus& io, Pic& pic, double scale);
    void attach(bool latched);
    ~Clock() { stop(); }
    void start();
    void stop();
    int64_t tick_ns() const { return period_ns_; }
    uint64_t ticks_raised() const { return raised_.load(std::memory_order_relaxed); }

    // System control port B.
    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

  private:
    void schedule_next();

    EventLoop& loop_;
    IoBus& io_;
    Pic& pic_;
    int64_t period_ns_;
    bool latched_ = false;
    uint8_t port_b_ = 0;
    int64_t start_ns_ = 0;
    uint64_t count_ = 0;
    std::atomic<uint64_t> timer_id_{0};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> raised_{0};
};

}  // namespace pc
