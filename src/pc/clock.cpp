#include "pc/clock.h"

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
    schedule_next();
}

void Clock::stop() {
    if (!running_.exchange(false)) return;
    loop_.cancel(timer_id_.load());
}

void Clock::schedule_next() {
    // Absolute times, so the rate does not drift with callback latency.
    ++count_;
    timer_id_ = loop_.schedule_at(start_ns_ + int64_t(count_) * period_ns_, [this] {
        if (!running_) return;
        {
            std::lock_guard lock(io_.device_mutex());
            pic_.set_line(0, true);
            if (!latched_) pic_.set_line(0, false);
        }
        raised_.fetch_add(1, std::memory_order_relaxed);
        schedule_next();
    });
}

}  // namespace pc
