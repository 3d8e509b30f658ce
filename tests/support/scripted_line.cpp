/*
 * Queues scripted bytes for the UART and records what it sends back. Input waits in one queue
 * until the port accepts it, pushed by deliver() or pulled a byte at a time in direct mode; output
 * gathers in one string, by drain_tx() or by accepted offers. The device mutex guards this state
 * and is not recursive, so the UART callbacks and the two helpers must not lock it again.
 */
#include "support/scripted_line.h"

#include <utility>

namespace testsupport {

void ScriptedLine::send(const std::string& bytes) {
    std::lock_guard l(lock());
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    deliver();
}

void ScriptedLine::send_at(int64_t at_ns, const std::string& bytes) {
    // The callback holds its own copy of the bytes but only a pointer to this line, which must
    // still exist when the event fires. send() takes the device lock, so the event must run
    // without it.
    pc::machine().loop().schedule_at(at_ns, [this, bytes] { send(bytes); });
}

void ScriptedLine::send_break() {
    std::lock_guard l(lock());
    if (port_) port_->wire_break();
}

void ScriptedLine::set_inputs(uint8_t msr_bits) {
    std::lock_guard l(lock());
    if (port_) port_->wire_modem_inputs(msr_bits);
}

void ScriptedLine::set_reading(bool on) {
    std::lock_guard l(lock());
    reading_ = on;
    drain_tx();
}

void ScriptedLine::resume_reading_quietly() {
    std::lock_guard l(lock());
    reading_ = true;
}

std::string ScriptedLine::sent() const {
    std::lock_guard l(lock());
    return sent_;
}

std::string ScriptedLine::take_sent() {
    std::lock_guard l(lock());
    return std::exchange(sent_, {});
}

size_t ScriptedLine::pending_input() const {
    std::lock_guard l(lock());
    return input_.size();
}

uint8_t ScriptedLine::outputs() const {
    std::lock_guard l(lock());
    return outputs_;
}

bool ScriptedLine::breaking() const {
    std::lock_guard l(lock());
    return breaking_;
}

pc::LineFrame ScriptedLine::frame() const {
    std::lock_guard l(lock());
    return frame_;
}

int ScriptedLine::break_changes() const {
    std::lock_guard l(lock());
    return break_changes_;
}

int ScriptedLine::frame_changes() const {
    std::lock_guard l(lock());
    return frame_changes_;
}

bool ScriptedLine::attached() const {
    std::lock_guard l(lock());
    return port_ != nullptr;
}

void ScriptedLine::attach(const pc::LineContext& wire) {
    // A null port detaches: queued input and the last recorded outputs, break and frame stay.
    port_ = wire.port;
    if (!port_) return;
    outputs_ = port_->wire_outputs();
    breaking_ = port_->wire_breaking();
    frame_ = port_->wire_frame();
}

void ScriptedLine::tx_ready() {
    drain_tx();
}

bool ScriptedLine::tx_offer(uint8_t byte) {
    if (!direct_ || !reading_) return false;
    sent_ += char(byte);
    return true;
}

void ScriptedLine::rx_space() {
    deliver();
}

int ScriptedLine::rx_pull() {
    if (!direct_ || input_.empty()) return -1;
    // Unsigned, so a 0xFF byte returns 255 and not the -1 that means nothing to give.
    const uint8_t byte = input_.front();
    input_.pop_front();
    return byte;
}

void ScriptedLine::outputs_changed(uint8_t mcr) {
    outputs_ = mcr;
}

void ScriptedLine::break_changed(bool on) {
    breaking_ = on;
    ++break_changes_;
}

void ScriptedLine::frame_changed(const pc::LineFrame& frame) {
    frame_ = frame;
    ++frame_changes_;
}

void ScriptedLine::deliver() {
    while (port_ && !input_.empty()) {
        uint8_t chunk[64];
        size_t n = 0;
        for (auto it = input_.begin(); it != input_.end() && n < sizeof chunk; ++it)
            chunk[n++] = *it;
        size_t taken = port_->wire_receive(chunk, n);
        input_.erase(input_.begin(), input_.begin() + long(taken));
        // A short take ends the loop with the rest still queued in order: if 16 of 64 are taken,
        // 48 wait for rx_space() or the next send().
        if (taken < n || taken == 0) break;
    }
}

void ScriptedLine::drain_tx() {
    if (!port_ || !reading_) return;
    uint8_t buf[64];
    size_t n;
    while ((n = port_->wire_take(buf, sizeof buf)) > 0)
        sent_.append(reinterpret_cast<char*>(buf), n);
}

}  // namespace testsupport
