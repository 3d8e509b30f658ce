// The flow-control switches and the application side of receive flow
// control: com_get_char lets the remote go on once the queue has drained.
#include "codes/result_codes.h"
#include "serial/bios_port.h"
#include "serial/driver.h"
#include "serial/flow_chars.h"
#include "serial/interrupts.h"
#include "serial/isr.h"
#include "serial/uart_ops.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {

// The register is read, changed in one bit and written back, so its other lines keep their state.
// Both callers hold interrupts off across the two port accesses.
void change_mcr(PortControlBlock& b, uint8_t bit, bool on) {
    uint8_t mcr = uart_in(b.io_base, uart::MCR);
    uart_out(b.io_base, uart::MCR, on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit));
}

// RTS/CTS and DTR/DSR differ only in their lines and bits.
struct HardwareFlow {
    // on_bit marks the mode as switched on, held_bit that our transmitter waits for the remote's
    // line, and up_bit that our own line is raised.
    uint16_t on_bit, held_bit, up_bit;
    uint8_t input, output;
};
constexpr HardwareFlow kRtsCts{FL_RTSCTS, FL_HELD_CTS, FL_RTS_UP, uart::MSR_CTS, uart::MCR_RTS};
constexpr HardwareFlow kDtrDsr{FL_DTRDSR, FL_HELD_DSR, FL_DTR_UP, uart::MSR_DSR, uart::MCR_DTR};

void switch_hardware_flow(PortControlBlock& b, const HardwareFlow& f, bool on) {
    if (b.has_flags(PF_BIOS)) return;
    if (on) {
        // Switching on twice must not sample the lines again or disturb the held and up bits.
        if (b.has_flow(f.on_bit)) return;
        // Interrupts stay off from the sampling of the line until the mode bit and the output line
        // agree, so the interrupt service never sees half of the change.
        InterruptsOff off;
        if (!(uart_in(b.io_base, uart::MSR) & f.input)) {
            b.clear_flags(PF_TX_ACTIVE);
            b.set_flow(f.held_bit);
        }
        b.set_flow(f.on_bit);
        // With a full queue the mode starts with our line dropped; reopen_hardware_flow raises it
        // once the reader has drained the queue.
        if (b.rx_queue.full()) {
            b.clear_flow(f.up_bit);
            change_mcr(b, f.output, false);
        } else {
            b.set_flow(f.up_bit);
            change_mcr(b, f.output, true);
        }
        return;
    }
    if (!b.has_flow(f.on_bit)) return;
    b.clear_flow(f.on_bit);
    if (b.has_flow(f.held_bit)) {
        // The hold goes before the kick, since with the mode off the remote's line no longer
        // decides whether we may send.
        b.clear_flow(f.held_bit);
        com_kick_tx(b);
    }
}

// Raises the remote's line again once the queue is below the low mark.
void reopen_hardware_flow(PortControlBlock& b, const HardwareFlow& f, uint16_t count) {
    // The comparison is strict: with a low mark of 100, a count of 100 leaves the line down and 99
    // raises it.
    if (!b.has_flow(f.on_bit) || b.has_flow(f.up_bit) || count >= b.rx_low_mark) return;
    InterruptsOff off;
    b.set_flow(f.up_bit);
    change_mcr(b, f.output, true);
}

// After bytes have been taken from the receive queue: the receive side and
// the remote may go on once there is room again.
void rx_taken(PortControlBlock& b) {
    // This comes before the flow-control test because it applies to ports without flow control
    // too.
    rx_resume_if_room(b);
    if (!b.has_flow(FL_XONXOFF | FL_RTSCTS | FL_DTRDSR)) return;

    // One reading of the count serves all three tests below, though the interrupt side may add
    // bytes meanwhile.
    const uint16_t count = b.rx_queue.count.load(std::memory_order_acquire);
    if (b.has_flow(FL_XONXOFF) && count < b.rx_low_mark) {
        InterruptsOff off;
        // An XOFF that has not gone out yet need not be taken back.
        b.clear_flow(FL_XOFF_PENDING);
        if (b.has_flow(FL_XOFF_SENT)) {
            b.clear_flow(FL_XOFF_SENT);
            // XON goes out directly only on an idle transmitter that no hardware line holds;
            // otherwise it stays pending.
            if (!b.has_flags(PF_TX_ACTIVE) && !b.has_flow(FL_HELD_HARDWARE))
                send_flow_char(b, FL_XON_PENDING);
            else
                b.set_flow(FL_XON_PENDING);
        }
    }
    reopen_hardware_flow(b, kDtrDsr, count);
    reopen_hardware_flow(b, kRtsCts, count);
}

}  // namespace

void send_flow_char(PortControlBlock& b, uint16_t pending) {
    InterruptsOff off;
    const bool xoff = pending == FL_XOFF_PENDING;
    if (uart_in(b.io_base, uart::LSR) & uart::LSR_THRE) {
        uart_out(b.io_base, uart::THR, uint8_t(xoff ? b.xoff_char : b.xon_char));
        // Remembered so that rx_taken knows an XON is owed; for XON, the caller has already
        // cleared this bit.
        if (xoff) b.set_flow(FL_XOFF_SENT);
        return;
    }
    b.set_flow(pending);
    b.set_flags(PF_TX_ACTIVE);
}

int16_t com_get_char(PortControlBlock& b) {
    if (b.has_flags(PF_BIOS)) {
        if (!bios::data_ready(b)) return codes::PXCQUEUEISEMPTY;
        return bios::call(b, bios::kReceive).al();
    }
    if (b.rx_queue.empty()) return codes::PXCQUEUEISEMPTY;
    int16_t byte = queue_get(b.rx_queue);
    if (byte < 0) return byte;
    rx_taken(b);
    return byte;
}

uint16_t com_get_run(PortControlBlock& b, uint8_t* dest, uint16_t max) {
    if (b.has_flags(PF_BIOS)) {
        uint16_t n = 0;
        // The room test comes first, so no byte is taken from the BIOS that dest cannot hold. A
        // negative result ends the run.
        for (int16_t c; n < max && (c = com_get_char(b)) >= 0; ++n) dest[n] = uint8_t(c);
        return n;
    }
    if (b.rx_queue.empty()) return 0;
    const uint16_t n = queue_get_run(b.rx_queue, dest, max);
    if (n) rx_taken(b);
    return n;
}

uint16_t com_drop_run(PortControlBlock& b, uint16_t n) {
    const uint16_t taken = queue_drop(b.rx_queue, n);
    if (taken) rx_taken(b);
    return taken;
}

int flow_xon_xoff(PortControlBlock& b, bool on) {
    if (b.has_flags(PF_BIOS)) return 0;
    const bool was = b.has_flow(FL_XONXOFF);
    if (on) {
        b.set_flow(FL_XONXOFF);
    } else {
        b.clear_flow(FL_XONXOFF);
        // Once the mode is off, a transmitter stopped by the remote's XOFF must not go on waiting
        // for an XON.
        if (b.has_flow(FL_HELD_XOFF)) {
            b.clear_flow(FL_HELD_XOFF);
            com_kick_tx(b);
        }
    }
    return was ? 1 : 0;
}

void flow_rts_cts(PortControlBlock& b, bool on) {
    switch_hardware_flow(b, kRtsCts, on);
}
void flow_dtr_dsr(PortControlBlock& b, bool on) {
    switch_hardware_flow(b, kDtrDsr, on);
}

// Carrier only gates our transmitter; unlike RTS/CTS and DTR/DSR, no output line is driven here.
// Switching on without carrier records the loss and holds sending at once.
void flow_cd(PortControlBlock& b, bool on) {
    if (b.has_flags(PF_BIOS)) return;
    if (on) {
        if (b.has_flow(FL_CD)) return;
        InterruptsOff off;
        if (!(uart_in(b.io_base, uart::MSR) & uart::MSR_DCD)) {
            b.clear_flags(PF_TX_ACTIVE);
            b.set_flags(PF_CARRIER_LOST);
            b.set_flow(FL_HELD_CD);
        }
        b.set_flow(FL_CD);
        return;
    }
    if (!b.has_flow(FL_CD)) return;
    b.clear_flow(FL_CD);
    if (b.has_flow(FL_HELD_CD)) {
        b.clear_flow(FL_HELD_CD);
        b.clear_flags(PF_CARRIER_LOST);
        com_kick_tx(b);
    }
}

}  // namespace serial
