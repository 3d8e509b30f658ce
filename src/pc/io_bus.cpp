#include "pc/io_bus.h"

#include <algorithm>
#include <utility>

namespace pc {

void IoBus::claim(uint16_t first, uint16_t last, IoDevice* device) {
    std::lock_guard lock(mutex_);
    ranges_.push_back({first, last, device});
}

void IoBus::release(IoDevice* device) {
    std::lock_guard lock(mutex_);
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

IoDevice* IoBus::find(uint16_t port) const {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
        if (port >= it->first && port <= it->last) return it->device;
    return nullptr;
}

uint8_t IoBus::in8(uint16_t port) {
    uint8_t value;
    {
        std::lock_guard lock(mutex_);
        IoDevice* d = find(port);
        value = d ? d->io_read(port) : 0xFF;
        if (tracing_) trace_.push_back({IoAccess::Dir::In, port, value});
    }
    if (after_access_) after_access_();
    return value;
}

void IoBus::out8(uint16_t port, uint8_t value) {
    {
        std::lock_guard lock(mutex_);
        if (tracing_) trace_.push_back({IoAccess::Dir::Out, port, value});
        if (IoDevice* d = find(port)) d->io_write(port, value);
    }
    if (after_access_) after_access_();
}

uint16_t IoBus::in16(uint16_t port) {
    uint8_t lo = in8(port);
    return uint16_t(lo | (in8(uint16_t(port + 1)) << 8));
}

void IoBus::out16(uint16_t port, uint16_t value) {
    out8(port, uint8_t(value));
    out8(uint16_t(port + 1), uint8_t(value >> 8));
}

void IoBus::set_trace(bool on) {
    std::lock_guard lock(mutex_);
    tracing_ = on;
    trace_.clear();
}

std::vector<IoAccess> IoBus::take_trace() {
    std::lock_guard lock(mutex_);
    return std::exchange(trace_, {});
}

}  // namespace pc
