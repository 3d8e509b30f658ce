#include "host/loopback_line.h"

namespace host {

namespace {
// Bytes on the plug between the UART's transmitter and its receiver.
constexpr size_t kPlugBytes = 4096;
}  // namespace

uint8_t LoopbackLine::inputs_for(uint8_t mcr) {
    uint8_t in = 0;
    if (mcr & pc::MCR_RTS) in |= pc::MSR_CTS;
    if (mcr & pc::MCR_DTR) in |= pc::MSR_DSR | pc::MSR_DCD;
    return in;
}

void LoopbackLine::attach(pc::LinePort* port) {
    port_ = port;
    if (!port_) return;
    port_->wire_modem_inputs(inputs_for(port_->wire_outputs()));
    pump();
}

void LoopbackLine::outputs_changed(uint8_t mcr) {
    if (port_) port_->wire_modem_inputs(inputs_for(mcr));
}

void LoopbackLine::break_changed(bool on) {
    if (port_ && on) port_->wire_break();
}

void LoopbackLine::pump() {
    if (pumping_) {
        again_ = true;
        return;
    }
    pumping_ = true;
    do {
        again_ = false;
        while (port_ && wire_.size() < kPlugBytes) {
            uint8_t buf[256];
            size_t n = port_->wire_take(buf, sizeof buf);
            if (n == 0) break;
            wire_.insert(wire_.end(), buf, buf + n);
        }
        while (port_ && !wire_.empty()) {
            uint8_t buf[256];
            size_t n = 0;
            for (auto it = wire_.begin(); it != wire_.end() && n < sizeof buf; ++it) buf[n++] = *it;
            size_t taken = port_->wire_receive(buf, n);
            wire_.erase(wire_.begin(), wire_.begin() + long(taken));
            if (taken < n) break;
        }
    } while (again_);
    pumping_ = false;
}

}  // namespace host
