// The CPU's interrupt flag, interrupt dispatch and idle.
//
// The interrupt flag is one gate. In the foreground, int_disable() takes it
// and int_enable() gives it back; no interrupt is dispatched while the
// foreground holds it. The interrupt thread holds the gate while an interrupt
// routine runs; inside interrupt context disable and enable only flip the
// routine's own flag. Interrupts do not nest. An interrupt routine also holds
// the device lock from its acknowledge to its return (IoBus::DeviceHold), so
// its port accesses take no lock of their own; the gate is always taken
// before the device lock.
//
// In stepped mode there is no interrupt thread: pending interrupts are taken
// on the foreground thread whenever its flag is set, after each port access,
// at int_enable(), and when a test or idle() advances time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pc/clock.h"
#include "pc/event_loop.h"
#include "pc/io_bus.h"
#include "pc/memory.h"
#include "pc/native.h"
#include "pc/pic.h"
#include "pc/regs.h"

namespace pc {

class Cpu {
  public:
    Cpu(Memory& memory, NativeTable& natives, IoBus& io, Pic& pic, EventLoop& loop);

    // Clears the interrupt flag; returns whether it was set.
    bool int_disable();
    // Sets the interrupt flag, whatever its state.
    void int_enable();
    bool interrupts_enabled() const;
    bool in_interrupt() const;

    // Software interrupt: runs the routine that vector n points to.
    void int86(uint8_t n, Regs& regs);
    // Far call or jump to an address: runs the routine there.
    void call_far(FarPtr target, Regs& regs);
    FarPtr vector(uint8_t n) const { return memory_.peek_far(uint32_t(n) * 4); }
    void set_vector(uint8_t n, FarPtr target) { memory_.poke_far(uint32_t(n) * 4, target); }

    // Takes every pending hardware interrupt that the flag allows. Called by
    // the interrupt thread after each pass of the event loop, and in stepped
    // mode by the foreground.
    void dispatch_pending();

    // Waits for the next interrupt or device event, at most one clock tick.
    // Returns at once if something happened since the previous idle(), so a
    // poll loop never sleeps past an event it has not looked at yet.
    void idle();
    // For a loop that waits on no time-out: waits for the next device event
    // (a key, received bytes, a line change), however many ticks go by.
    // While nothing but the BIOS counts ticks (08h and 1Ch are the BIOS's
    // own, and the foreground has interrupts enabled) the clock rests, and
    // the tick count is brought up to date before this returns; otherwise
    // it is idle(). In stepped mode it is idle(), so time stays as a test
    // steps it.
    void wait_for_event();
    void attach_clock(Clock& clock);

    // Something the foreground may be waiting for has happened.
    void note_event();
    uint64_t event_count() const { return events_.load(std::memory_order_acquire); }
    uint64_t interrupts_taken() const { return taken_.load(std::memory_order_relaxed); }

    // Number of times a vector led nowhere (no routine, no IRET).
    uint64_t wild_jumps() const { return wild_.load(std::memory_order_relaxed); }

  private:
    // INTA and the routine of the vector it gives, under the device lock.
    // False when no request was left to acknowledge.
    bool take_next();
    void take_one(uint8_t vector);
    // Whether the routines on the clock's vectors are the BIOS's own, which
    // only count ticks.
    bool clock_unhooked() const;
    // Takes the gate, trying for a while before sleeping on it.
    void lock_gate();
    // While events come in a stream, looks for the next one for a short
    // while without sleeping. True when one came (or was already there).
    bool spin_for_event();
    // Sleeps until an event comes, or at most timeout_ns unless that is
    // negative. True when an event came.
    bool sleep_for_event(int64_t timeout_ns);

    Memory& memory_;
    NativeTable& natives_;
    IoBus& io_;
    Pic& pic_;
    EventLoop& loop_;
    const bool stepped_;

    std::mutex gate_;
    std::atomic<bool> fg_holds_{false};
    bool stepped_if_ = true;
    bool stepped_dispatching_ = false;

    std::atomic<uint64_t> events_{0};
    uint64_t idle_seen_ = 0;
    // The foreground's last wait was ended by an event soon after it began.
    bool streaming_ = false;
    std::atomic<int> sleepers_{0};
    std::mutex idle_mutex_;
    std::condition_variable idle_cv_;
    int64_t tick_ns_ = 54'925'439;
    Clock* clock_ = nullptr;

    std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> wild_{0};
};

}  // namespace pc
