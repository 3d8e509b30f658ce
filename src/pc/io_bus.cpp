/*
 * Routes port accesses to devices through a table derived from the list of claims, and carries out
 * the accesses that must lock, trace or call the hook. Claiming and releasing edit ranges_ first,
 * then rebuild the table for the ports they touched. The thread-local holding_ tells whether this
 * thread already has the device lock, which decides if an access or a guard takes it.
 */
#include "pc/io_bus.h"

#include <utility>

namespace pc {

IoBus::DeviceHold::DeviceHold(IoBus& bus) : bus_(holding_ == &bus ? nullptr : &bus) {
    if (!bus_) return;
    bus_->mutex_.lock();
    holding_ = bus_;
}

IoBus::DeviceHold::~DeviceHold() {
    if (!bus_) return;
    holding_ = nullptr;
    bus_->mutex_.unlock();
}

// Unlike DeviceHold, this leaves holding_ alone, so a port access or a second guard on the same
// thread during its lifetime would lock the mutex twice.
IoBus::DeviceGuard::DeviceGuard(IoBus& bus) : bus_(bus.held_here() ? nullptr : &bus) {
    if (bus_) bus_->mutex_.lock();
}

IoBus::DeviceGuard::~DeviceGuard() {
    if (bus_) bus_->mutex_.unlock();
}

IoBus::IoBus() = default;
IoBus::~IoBus() = default;

void IoBus::claim(uint16_t first, uint16_t last, IoDevice* device) {
    DeviceGuard lock(*this);
    ranges_.push_back({first, last, device});
    rebuild(first, last);
}

void IoBus::release(IoDevice* device) {
    DeviceGuard lock(*this);
    std::vector<Range> gone;
    std::erase_if(ranges_, [&](const Range& r) {
        if (r.device != device) return false;
        gone.push_back(r);
        return true;
    });
    // The ranges are already gone here, so an older claim underneath shows through again: with A
    // and then B on 3F8h, releasing B gives the port back to A.
    for (const Range& r : gone) rebuild(r.first, r.last);
}

void IoBus::rebuild(uint16_t first, uint16_t last) {
    // The counter is wider than a port number, so a range ending at FFFFh still ends the loop.
    for (uint32_t port = first; port <= last; ++port) {
        IoDevice* device = nullptr;
        for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
            if (port >= it->first && port <= it->last) {
                device = it->device;
                break;
            }
        std::unique_ptr<Page>& page = pages_[port >> 8];
        if (!page) {
            if (!device) continue;
            page = std::make_unique<Page>();
        }
        page->devices[port & 0xFF] = device;
    }
}

// Inline in in8() and out8(), the path of every port access.
[[gnu::always_inline]] inline uint8_t IoBus::read_locked(uint16_t port) {
    IoDevice* d = device_at(port);
    uint8_t value = d ? d->io_read(port) : 0xFF;
    if (tracing_) trace_.push_back({IoAccess::Dir::In, port, value});
    return value;
}

[[gnu::always_inline]] inline void IoBus::write_locked(uint16_t port, uint8_t value) {
    if (tracing_) trace_.push_back({IoAccess::Dir::Out, port, value});
    if (IoDevice* d = device_at(port)) d->io_write(port, value);
}

uint8_t IoBus::in8_guarded(uint16_t port) {
    uint8_t value;
    if (held_here()) {
        value = read_locked(port);
    } else {
        std::lock_guard lock(mutex_);
        value = read_locked(port);
    }
    if (after_access_) after_access_();
    return value;
}

void IoBus::out8_guarded(uint16_t port, uint8_t value) {
    if (held_here()) {
        write_locked(port, value);
    } else {
        std::lock_guard lock(mutex_);
        write_locked(port, value);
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
    DeviceGuard lock(*this);
    tracing_ = on;
    plain_ = !tracing_ && !after_access_;
    // The trace is emptied on switching off as well, so take_trace() has to come first.
    trace_.clear();
}

std::vector<IoAccess> IoBus::take_trace() {
    DeviceGuard lock(*this);
    return std::exchange(trace_, {});
}

}  // namespace pc
