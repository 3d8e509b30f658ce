/*
 * Moves bytes between a UART port and two rings by repeating passes until nothing moves. A pass
 * does host I/O where the thread allows it, then deliver() and take(), and calls settled() once
 * the bytes are at rest. The running_ flag keeps passes from nesting: a call that arrives during
 * one sets again_, and the loop goes round once more.
 */
#include "host/line_pump.h"

#include <algorithm>

#include "pc/event_loop.h"

namespace host {

namespace {
constexpr size_t kTakeChunk = 4096;
}

LinePump::LinePump(Host& host, size_t to_uart_capacity, size_t to_host_capacity)
    : host_(host), to_uart_(to_uart_capacity), to_host_(to_host_capacity) {}

void LinePump::attach(const pc::LineContext& wire) {
    // A pass posted on the old loop must not run against the new wiring, so it is cancelled before
    // wire_ is replaced.
    if (wire_.loop && posted_) wire_.loop->cancel(posted_);
    posted_ = 0;
    wire_ = wire;
    // A null port drops the loop and lock as well, after which post_pass() does nothing.
    if (!wire_.port) wire_ = {};
}

void LinePump::hold_input(bool on) {
    if (held_ == on) return;
    held_ = on;
    if (!held_) run();
}

bool LinePump::on_host_thread() const {
    return !wire_.loop || wire_.loop->stepped() || wire_.loop->on_loop_thread();
}

void LinePump::run() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    do {
        again_ = false;
        if (on_host_thread()) host_.host_io();
        if (moved()) again_ = true;
        // This jumps to the loop condition, so settled() waits for a round in which nothing moved
        // and nobody asked for another.
        if (again_) continue;
        host_.settled();
        // What the host side did once settled (a result for the terminal,
        // room made by a write) moves in this pass too.
        if (moved()) again_ = true;
    } while (again_);
    running_ = false;
}

void LinePump::tx_ready() {
    move_one_way(&LinePump::take);
}

void LinePump::rx_space() {
    move_one_way(&LinePump::deliver);
}

void LinePump::move_one_way(bool (LinePump::*move)()) {
    if (running_ || !quick_) return run();
    // Callbacks from the port during the move find running_ set and only set again_, which is
    // turned into a full pass below.
    running_ = true;
    (this->*move)();
    running_ = false;
    if (again_ || host_.needs_pass()) run();
}

bool LinePump::moved() {
    bool delivered = deliver();
    bool taken = take();
    return delivered || taken;
}

bool LinePump::deliver() {
    bool moved = false;
    while (wire_.port && !held_ && !to_uart_.empty()) {
        std::span<const uint8_t> piece = to_uart_.front();
        size_t n = wire_.port->wire_receive(piece.data(), piece.size());
        if (n == 0) break;
        to_uart_.drop(n);
        moved = true;
        // If 10 bytes are offered and 4 accepted, those 4 leave the ring and the rest wait for
        // rx_space().
        if (n < piece.size()) break;
    }
    return moved;
}

bool LinePump::take() {
    if (raw_limit_) return take_raw();
    bool moved = false;
    while (wire_.port) {
        size_t room = std::min(host_.uart_room(), kTakeChunk);
        if (room == 0) break;
        uint8_t buf[kTakeChunk];
        size_t n = wire_.port->wire_take(buf, room);
        if (n == 0) break;
        host_.from_uart(buf, n);
        moved = true;
        // Short of what was asked: the UART has no more for now, and says so
        // when it has.
        if (n < room) break;
    }
    return moved;
}

bool LinePump::take_raw() {
    bool moved = false;
    while (wire_.port && to_host_.size() < raw_limit_) {
        std::span<uint8_t> space = to_host_.space();
        // With a limit of 100 and 90 bytes queued, at most 10 are asked for, however much space
        // the ring has.
        const size_t room = std::min(raw_limit_ - to_host_.size(), space.size());
        const size_t n = wire_.port->wire_take(space.data(), room);
        to_host_.fill(n);
        if (n == 0) break;
        moved = true;
        if (n < room) break;
    }
    return moved;
}

void LinePump::post_pass() {
    if (posted_ || !wire_.loop) return;
    std::mutex* lock = wire_.lock;
    posted_ = wire_.loop->schedule_after(0, [this, lock] {
        std::lock_guard l(*lock);
        // Cancelled by a detach that raced with the loop picking it up.
        if (!posted_) return;
        posted_ = 0;
        run();
    });
}

}  // namespace host
