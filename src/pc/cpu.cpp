#include "pc/cpu.h"

#include <chrono>
#include <utility>

#include "pc/bda.h"
#include "pc/bios.h"

namespace pc {

namespace {
// Per thread: inside an interrupt routine, and that routine's own flag.
thread_local bool tl_in_interrupt = false;
thread_local bool tl_if = false;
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
    gate_.lock();
    fg_holds_.store(true, std::memory_order_relaxed);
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
        std::lock_guard gate(gate_);
        if (!take_next()) break;
        any = true;
    }
    if (any) note_event();
}

void Cpu::note_event() {
    {
        std::lock_guard lock(idle_mutex_);
        events_.fetch_add(1, std::memory_order_release);
    }
    idle_cv_.notify_all();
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
    std::unique_lock lock(idle_mutex_);
    uint64_t now = events_.load(std::memory_order_acquire);
    if (now == idle_seen_) {
        idle_cv_.wait_for(lock, std::chrono::nanoseconds(tick_ns_),
                          [&] { return events_.load(std::memory_order_acquire) != idle_seen_; });
    }
    idle_seen_ = events_.load(std::memory_order_acquire);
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
    clock_->allow_rest();
    {
        std::unique_lock lock(idle_mutex_);
        idle_cv_.wait(lock, [&] { return events_.load(std::memory_order_acquire) != idle_seen_; });
        idle_seen_ = events_.load(std::memory_order_acquire);
    }
    if (uint64_t missed = clock_->end_rest()) {
        // Under the gate, as interrupt 08h counts.
        std::lock_guard gate(gate_);
        bios::count_ticks(memory_, missed);
    }
}

}  // namespace pc
