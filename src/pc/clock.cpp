#include "pc/clock.h"

#include <algorithm>
#include <mutex>

namespace pc {

Clock::Clock(EventLoop& loop, IoBus& io, Pic& pic, double scale)
    : loop_(loop), io_(io), pic_(pic), period_ns_(int64_t(1e9 / (kHz * (scale > 0 ? scale : 1)))) {}

void Clock::attach(bool latched) {
    latched_ = latched;
    io_.claim(0x61, 0x61, this);
}

uint8_t Clock::io_read(uint16_t) {
    return port_b_ & 0x7F;
}

void Clock::io_write(uint16_t, uint8_t value) {
    port_b_ = value;
    if (value & 0x80) pic_.set_line(0, false);
}

void Clock::start() {
    if (running_.exchange(true)) return;
    start_ns_ = loop_.now_ns();
    count_ = 0;
    rest_.store(Rest::Ticking, std::memory_order_relaxed);
    schedule_next();
}

void Clock::stop() {
    if (!running_.exchange(false)) return;
    loop_.cancel(timer_id_.load());
}

void Clock::allow_rest() {
    Rest ticking = Rest::Ticking;
    rest_.compare_exchange_strong(ticking, Rest::MayRest, std::memory_order_acq_rel);
}

uint64_t Clock::end_rest() {
    if (rest_.exchange(Rest::Ticking, std::memory_order_acq_rel) != Rest::Resting) return 0;
    // The tick that rested and every one due since were not raised; the
    // next is the first still to come, on the same phase as before.
    const uint64_t due = uint64_t((loop_.now_ns() - start_ns_) / period_ns_);
    const uint64_t missed = due >= count_ ? due - count_ + 1 : 1;
    count_ = std::max(due, count_);
    if (running_) schedule_next();
    return missed;
}

void Clock::schedule_next() {
    // Absolute times, so the rate does not drift with callback latency.
    ++count_;
    timer_id_ =
        loop_.schedule_quiet_at(start_ns_ + int64_t(count_) * period_ns_, [this] { tick(); });
}

void Clock::tick() {
    if (!running_) return;
    {
        std::lock_guard lock(io_.device_mutex());
        // A masked IRQ 0 keeps the count still on hardware, so the clock
        // goes on raising it rather than leave ticks to be counted later.
        Rest may = Rest::MayRest;
        if ((pic_.mask(0) & 0x01) == 0 &&
            rest_.compare_exchange_strong(may, Rest::Resting, std::memory_order_acq_rel))
            return;
        pic_.set_line(0, true);
        if (!latched_) pic_.set_line(0, false);
    }
    raised_.fetch_add(1, std::memory_order_relaxed);
    schedule_next();
}

}  // namespace pc
