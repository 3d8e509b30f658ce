#include "serial/isr.h"

#include "serial/driver.h"
#include "serial/flow_chars.h"
#include "serial/interrupts.h"
#include "serial/uart_ops.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {

// A UART that reports a cause forever (broken hardware) must not hold the
// interrupt service: after this many passes the service ends, and a cause
// still pending raises the line again after the end of interrupt.
constexpr int kMaxPasses = 512;

using Handler = void (*)(PortControlBlock&);
// Indexed by the identification register's cause bits 1-2.
constexpr Handler kHandlers[4] = {isr_modem_status, isr_transmit, isr_receive, isr_line_status};

int service(PortControlBlock& b, bool check_line_status) {
    int result = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        uint8_t iir = uart_in(b.io_base, uart::IIR) & 0x07;
        if (!(iir & uart::IIR_NONE)) {
            result = 1;
            kHandlers[(iir & uart::IIR_CAUSE) >> 1](b);
            continue;
        }
        if (!check_line_status) break;
        // Reading the identification register clears a transmitter-empty
        // indication, so one that an earlier read consumed is found here.
        if ((uart_in(b.io_base, uart::LSR) & uart::LSR_THRE) && b.has_flags(PF_TX_ACTIVE)) {
            result = 1;
            isr_transmit(b);
            continue;
        }
        break;
    }
    return result;
}

void change_mcr(PortControlBlock& b, uint8_t bit, bool on) {
    InterruptsOff off;
    uint8_t mcr = uart_in(b.io_base, uart::MCR);
    uart_out(b.io_base, uart::MCR, on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit));
}

// A hold has come off: the transmitter goes on if no other hold remains.
void release_hold(PortControlBlock& b, uint16_t hold) {
    b.clear_flow(hold);
    com_kick_tx(b);
}

void set_hold(PortControlBlock& b, uint16_t hold) {
    b.clear_flags(PF_TX_ACTIVE);
    b.set_flow(hold);
}

}  // namespace

int chain_service(PortControlBlock* first) {
    int result = 0;
    for (PortControlBlock* b = first; b; b = b->next) {
        if (port_service(*b)) result = 1;
        if (result && b->has_flags(PF_MCA)) break;
    }
    return result;
}

int port_service(PortControlBlock& b) {
    return service(b, true);
}
int port_service_plain(PortControlBlock& b) {
    return service(b, false);
}

void isr_line_status(PortControlBlock& b) {
    uart_in(b.io_base, uart::LSR);
}

void isr_modem_status(PortControlBlock& b) {
    uint8_t m = uart_in(b.io_base, uart::MSR);
    if ((m & uart::MSR_DCTS) && b.has_flow(FL_RTSCTS)) {
        if (m & uart::MSR_CTS)
            release_hold(b, FL_HELD_CTS);
        else
            set_hold(b, FL_HELD_CTS);
    }
    if ((m & uart::MSR_DDSR) && b.has_flow(FL_DTRDSR)) {
        if (m & uart::MSR_DSR)
            release_hold(b, FL_HELD_DSR);
        else
            set_hold(b, FL_HELD_DSR);
    }
    if ((m & uart::MSR_DDCD) && b.has_flow(FL_CD)) {
        if (m & uart::MSR_DCD) {
            b.clear_flags(PF_CARRIER_LOST);
            release_hold(b, FL_HELD_CD);
        } else {
            b.set_flags(PF_CARRIER_LOST);
            set_hold(b, FL_HELD_CD);
        }
    }
}

void isr_transmit(PortControlBlock& b) {
    if (!b.has_flags(PF_TX_ACTIVE)) return;
    if (b.has_flow(FL_XONXOFF)) {
        if (b.has_flow(FL_XOFF_PENDING)) {
            uart_out(b.io_base, uart::THR, uint8_t(b.xoff_char));
            b.clear_flow(FL_XOFF_PENDING);
            b.set_flow(FL_XOFF_SENT);
            return;
        }
        if (b.has_flow(FL_XON_PENDING)) {
            uart_out(b.io_base, uart::THR, uint8_t(b.xon_char));
            b.clear_flow(FL_XON_PENDING);
            return;
        }
    }
    // A flow character can have started the transmitter while a hold was
    // on; data waits for the hold to come off.
    if (b.tx_queue.empty() || b.has_flow(FL_HELD_ANY)) {
        b.clear_flags(PF_TX_ACTIVE);
        return;
    }
    int16_t byte = queue_get_masked(b.tx_queue);
    if (byte >= 0) uart_out(b.io_base, uart::THR, uint8_t(byte));
}

void isr_receive(PortControlBlock& b) {
    if (b.has_flags(PF_CARRIER_LOST)) {
        uart_in(b.io_base, uart::RBR);
        return;
    }
    if (b.rx_queue.full()) {
        // Leave the byte in the UART: its line backs up until the
        // application has taken bytes out.
        b.set_flags(PF_RX_HELD);
        uint8_t ier = uart_in(b.io_base, uart::IER);
        uart_out(b.io_base, uart::IER, uint8_t(ier & ~uart::IER_RX_DATA));
        return;
    }
    uint8_t byte = uart_in(b.io_base, uart::RBR);
    if (b.has_flow(FL_XONXOFF)) {
        if (byte == b.xoff_char) {
            set_hold(b, FL_HELD_XOFF);
            return;
        }
        if (byte == b.xon_char) {
            bool was_held = b.has_flow(FL_HELD_XOFF);
            b.clear_flow(FL_HELD_XOFF);
            if (was_held) com_kick_tx(b);
            return;
        }
    }
    queue_put_masked(b.rx_queue, byte);
    const uint16_t count = b.rx_queue.count.load(std::memory_order_acquire);
    if (count < b.rx_high_mark) return;
    if (b.has_flow(FL_RTSCTS) && b.has_flow(FL_RTS_UP)) {
        b.clear_flow(FL_RTS_UP);
        change_mcr(b, uart::MCR_RTS, false);
    }
    if (b.has_flow(FL_DTRDSR) && b.has_flow(FL_DTR_UP)) {
        b.clear_flow(FL_DTR_UP);
        change_mcr(b, uart::MCR_DTR, false);
    }
    if (b.has_flow(FL_XONXOFF)) {
        if (b.has_flags(PF_TX_ACTIVE))
            b.set_flow(FL_XOFF_PENDING);
        else
            send_flow_char(b, FL_XOFF_PENDING);
    }
}

void rx_resume_if_room(PortControlBlock& b) {
    if (!b.has_flags(PF_RX_HELD)) return;
    if (b.rx_queue.count.load(std::memory_order_acquire) > b.rx_queue.size / 2) return;
    InterruptsOff off;
    if (!b.has_flags(PF_RX_HELD)) return;
    b.clear_flags(PF_RX_HELD);
    uint8_t ier = uart_in(b.io_base, uart::IER);
    uart_out(b.io_base, uart::IER, uint8_t(ier | uart::IER_RX_DATA));
}

int com_kick_tx(PortControlBlock& b) {
    if (b.has_flags(PF_BIOS)) return 0;
    InterruptsOff off;
    if (b.has_flow(FL_HELD_ANY) || b.has_flags(PF_TX_ACTIVE) || b.tx_queue.empty()) return 0;
    if (!(uart_in(b.io_base, uart::LSR) & uart::LSR_THRE)) {
        // The holding register is still busy (a flow character, or the byte
        // in progress when a hold came): its transmitter-empty interrupt
        // starts the queue.
        b.set_flags(PF_TX_ACTIVE);
        return 0;
    }
    int16_t byte = queue_get_masked(b.tx_queue);
    b.set_flags(PF_TX_ACTIVE);
    uart_out(b.io_base, uart::THR, uint8_t(byte));
    return 1;
}

}  // namespace serial
