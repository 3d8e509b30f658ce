/*
 * Feeds the UART's own output back to it through the pump's ring towards the UART, and mirrors its
 * modem outputs and breaks onto its inputs.
 */
#include "host/loopback_line.h"

namespace host {

namespace {
// Bytes on the plug between the UART's transmitter and its receiver.
constexpr size_t kPlugBytes = 4096;
}  // namespace

LoopbackLine::LoopbackLine() : pump_(*this, kPlugBytes, 0) {}

uint8_t LoopbackLine::inputs_for(uint8_t mcr) {
    uint8_t in = 0;
    if (mcr & pc::MCR_RTS) in |= pc::MSR_CTS;
    if (mcr & pc::MCR_DTR) in |= pc::MSR_DSR | pc::MSR_DCD;
    return in;
}

void LoopbackLine::attach(const pc::LineContext& wire) {
    pump_.attach(wire);
    if (!wire.port) return;
    // RTS or DTR may already be up when the port is attached, so the inputs start from its present
    // outputs.
    wire.port->wire_modem_inputs(inputs_for(wire.port->wire_outputs()));
    pump_.run();
}

void LoopbackLine::outputs_changed(uint8_t mcr) {
    if (pump_.port()) pump_.port()->wire_modem_inputs(inputs_for(mcr));
}

void LoopbackLine::break_changed(bool on) {
    if (pump_.port() && on) pump_.port()->wire_break();
}

}  // namespace host
