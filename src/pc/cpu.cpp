#include "pc/cpu.h"

#include <chrono>
#include <utility>

#include "pc/bda.h"
#include "pc/bios.h"
#include "pc/cpu_relax.h"

namespace pc {

namespace {
// Per thread: inside an interrupt routine, and that routine's own flag.
thread_local bool tl_in_interrupt = false;
thread_local bool tl_if = false;

// The gate is held for a routine or a few register accesses, far less than
// a sleep and a wake-up in the kernel cost, so a thread that finds it taken
// tries again for a while before it sleeps on it.
constexpr int kGateSpins = 2000;
// Under a stream the next event comes within microseconds of the last, and
// a foreground that looks for it that long saves the loop thread a wake-up
// call per pass. It only looks after a wait that an event ended quickly.
constexpr int64_t kEventSpinNs = 50'000;
constexpr int64_t kStreamGapNs = 1'000'000;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Cpu::Cpu(Memory& memory, NativeTable& natives, IoBus& io, Pic& pic, EventLoop& loop)
    : memory_(memory),
      natives_(natives),
      io_(io),
      pic_(pic),
      loop_(loop),
      stepped_(loop.stepped()) {
    if (stepped_) {
        io_.set_after_access([this] {
            if (!tl_in_interrupt && stepped_if_) dispatch_pending();
        });
    }
}

bool Cpu::int_disable() {
    if (tl_in_interrupt) return std::exchange(tl_if, false);
    if (stepped_) return std::exchange(stepped_if_, false);
    if (fg_holds_.load(std::memory_order_relaxed)) return false;
    lock_gate();
    fg_holds_.store(true, std::memory_order_relaxed);
    loop_.hold_wakes();
    return true;
}

void Cpu::int_enable() {
    if (tl_in_interrupt) {
        tl_if = true;
        return;
    }
    if (stepped_) {
        bool was = std::exchange(stepped_if_, true);
        if (!was) dispatch_pending();
        return;
    }
    if (!fg_holds_.load(std::memory_order_relaxed)) return;
    fg_holds_.store(false, std::memory_order_relaxed);
    gate_.unlock();
    loop_.release_wakes();
}

void Cpu::lock_gate() {
    for (int i = 0; i < kGateSpins; ++i) {
        if (gate_.try_lock()) return;
        cpu_relax();
    }
    gate_.lock();
}

bool Cpu::interrupts_enabled() const {
    if (tl_in_interrupt) return tl_if;
    if (stepped_) return stepped_if_;
    return !fg_holds_.load(std::memory_order_relaxed);
}

bool Cpu::in_interrupt() const {
    return tl_in_interrupt;
}

void Cpu::int86(uint8_t n, Regs& regs) {
    call_far(vector(n), regs);
}

void Cpu::call_far(FarPtr target, Regs& regs) {
    if (!natives_.run(target, regs)) wild_.fetch_add(1, std::memory_order_relaxed);
}

void Cpu::take_one(uint8_t vector) {
    bool saved_in = std::exchange(tl_in_interrupt, true);
    bool saved_if = std::exchange(tl_if, false);
    Regs regs;
    int86(vector, regs);
    tl_in_interrupt = saved_in;
    tl_if = saved_if;
    taken_.fetch_add(1, std::memory_order_relaxed);
}

bool Cpu::take_next() {
    // The routine runs with the device lock held, from INTA to its return.
    IoBus::DeviceHold hold(io_);
    auto v = pic_.acknowledge();
    if (!v) return false;
    take_one(*v);
    return true;
}

void Cpu::dispatch_pending() {
    if (tl_in_interrupt) return;
    if (stepped_) {
        if (!stepped_if_ || stepped_dispatching_) return;
        stepped_dispatching_ = true;
        bool any = false;
        while (take_next()) any = true;
        stepped_dispatching_ = false;
        if (any) note_event();
        return;
    }
    bool any = false;
    for (;;) {
        {
            std::lock_guard lock(io_.device_mutex());
            if (!pic_.interrupt_pending()) break;
        }
        lock_gate();
        std::lock_guard gate(gate_, std::adopt_lock);
        if (!take_next()) break;
        any = true;
    }
    if (any) note_event();
}

void Cpu::note_event() {
    // The count goes up before the look for sleepers, and a sleeper
    // counts itself before its last look at the count (both sequentially
    // consistent), so either this sees the sleeper or the sleeper sees the
    // event. Only a sleeper costs the lock and the wake-up.
    events_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard lock(idle_mutex_); }
    idle_cv_.notify_all();
}

bool Cpu::sleep_for_event(int64_t timeout_ns) {
    std::unique_lock lock(idle_mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    const auto arrived = [&] { return events_.load(std::memory_order_seq_cst) != idle_seen_; };
    const int64_t start = steady_ns();
    bool woken;
    if (timeout_ns < 0) {
        idle_cv_.wait(lock, arrived);
        woken = true;
    } else {
        woken = idle_cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), arrived);
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    streaming_ = woken && steady_ns() - start < kStreamGapNs;
    return woken;
}

void Cpu::idle() {
    if (stepped_) {
        uint64_t before = event_count();
        if (before != idle_seen_) {
            idle_seen_ = before;
            return;
        }
        loop_.run_next();
        dispatch_pending();
        idle_seen_ = event_count();
        return;
    }
    // What this thread owes the loop must go out before it sleeps.
    loop_.flush_wakes();
    if (!spin_for_event()) sleep_for_event(tick_ns_);
    idle_seen_ = events_.load(std::memory_order_acquire);
}

bool Cpu::spin_for_event() {
    if (events_.load(std::memory_order_acquire) != idle_seen_) return true;
    if (!streaming_) return false;
    const int64_t until = steady_ns() + kEventSpinNs;
    do {
        for (int i = 0; i < 64; ++i) {
            if (events_.load(std::memory_order_acquire) != idle_seen_) return true;
            cpu_relax();
        }
    } while (steady_ns() < until);
    streaming_ = false;
    return false;
}

void Cpu::attach_clock(Clock& clock) {
    clock_ = &clock;
    tick_ns_ = clock.tick_ns();
}

bool Cpu::clock_unhooked() const {
    return vector(0x08) == rom::kInt08 && vector(0x1C) == rom::kIret;
}

void Cpu::wait_for_event() {
    if (stepped_ || !clock_ || tl_in_interrupt || fg_holds_.load(std::memory_order_relaxed) ||
        !clock_unhooked()) {
        idle();
        return;
    }
    if (spin_for_event()) {
        idle_seen_ = events_.load(std::memory_order_acquire);
        return;
    }
    clock_->allow_rest();
    sleep_for_event(-1);
    idle_seen_ = events_.load(std::memory_order_acquire);
    if (uint64_t missed = clock_->end_rest()) {
        // Under the gate, as interrupt 08h counts.
        lock_gate();
        std::lock_guard gate(gate_, std::adopt_lock);
        bios::count_ticks(memory_, missed);
    }
}

}  // namespace pc
