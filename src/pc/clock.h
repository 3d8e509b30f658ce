// The system timer: IRQ 0 at 18.2065 Hz, times the configured scale.
//
// On an ISA machine each tick is an edge on IRQ 0. A Micro Channel machine's
// interrupt controller is level-triggered, so there the timer output is
// latched high until the clock handler resets it through bit 7 of system
// control port B (61h), as the PS/2 BIOS does.
//
// The clock can rest. While the foreground waits for an event with nothing
// else counting on ticks, a tick that comes finds rest allowed and raises
// nothing, and the clock stops until the wait ends: an idle program then
// costs the host no wake-ups at all. Ending the rest tells how many ticks
// were not raised, so the tick count can be brought up to date before the
// program reads it, and the clock goes on at the phase it had.
//
//   Ticking --allow_rest--> MayRest --tick, IRQ 0 unmasked--> Resting
//   MayRest, Resting --end_rest--> Ticking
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

    // The foreground, around a wait that no tick can end. end_rest returns
    // the number of ticks that were due meanwhile and not raised.
    void allow_rest();
    uint64_t end_rest();
    bool resting() const { return rest_.load(std::memory_order_acquire) == Rest::Resting; }

    // System control port B.
    uint8_t io_read(uint16_t port) override;
    void io_write(uint16_t port, uint8_t value) override;

  private:
    enum class Rest : uint8_t { Ticking, MayRest, Resting };

    void schedule_next();
    void tick();

    EventLoop& loop_;
    IoBus& io_;
    Pic& pic_;
    int64_t period_ns_;
    bool latched_ = false;
    uint8_t port_b_ = 0;
    int64_t start_ns_ = 0;
    // The number of the tick scheduled next (or, resting, the one that rested).
    uint64_t count_ = 0;
    std::atomic<uint64_t> timer_id_{0};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> raised_{0};
    std::atomic<Rest> rest_{Rest::Ticking};
};

}  // namespace pc
