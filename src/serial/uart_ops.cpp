#include "serial/uart_ops.h"

#include "pc/machine.h"
#include "serial/interrupts.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {

constexpr int kDrainPasses = 256;
constexpr uint8_t kConfigService = 0xC0;
constexpr uint16_t kFeature1Offset = 5;
constexpr uint8_t kFeature1Mca = 0x02;

// A transmitter whose line has stopped taking bytes never runs empty, so
// the close waits for it only this long.
constexpr int64_t kTransmitterDrainNs = 1'000'000'000;

}  // namespace

int uart_present(uint16_t base) {
    return (uart_in(base, uart::IIR) & uart::IIR_NOT_UART) == 0;
}

int is_micro_channel() {
    pc::Machine& m = pc::machine();
    pc::Regs r;
    r.set_ah(kConfigService);
    r.set_carry(true);
    m.cpu().int86(0x15, r);
    if (r.carry() || r.ah() != 0) return 0;
    pc::FarPtr table{r.es, r.bx};
    return (m.memory().peek8(table + kFeature1Offset) & kFeature1Mca) ? 1 : 0;
}

int uart_save_regs(uint16_t base, uint8_t saved[4]) {
    InterruptsOff off;
    saved[0] = uart_in(base, uart::LCR);
    uart_out(base, uart::LCR, uint8_t(saved[0] | uart::LCR_DLAB));
    saved[1] = uart_in(base, uart::MCR);
    saved[2] = uart_in(base, uart::DLL);
    saved[3] = uart_in(base, uart::DLM);
    uart_out(base, uart::LCR, saved[0]);
    return 0;
}

int uart_restore_regs(uint16_t base, const uint8_t saved[4]) {
    InterruptsOff off;
    uart_out(base, uart::LCR, uint8_t(saved[0] | uart::LCR_DLAB));
    uart_out(base, uart::MCR, saved[1]);
    uart_out(base, uart::DLL, saved[2]);
    uart_out(base, uart::DLM, saved[3]);
    uart_out(base, uart::LCR, saved[0]);
    return 0;
}

void uart_enable_ints(uint16_t base, uint8_t* old_ier, uint16_t mode) {
    uint8_t ier = uart_in(base, uart::IER);
    if (old_ier) *old_ier = ier;

    // The modem control value starts from the interrupt enable byte: on an
    // idle port that is 0, so DTR and RTS stay low until the open raises them.
    uint8_t mcr = ier;
    if (mode == 0) {
        mcr |= uart::MCR_OUT2;
        uart_out(base, uart::MCR, mcr);
    }
    if (mode & UART_MODE_OUT1_ON) mcr |= uart::MCR_OUT1;
    if (mode & UART_MODE_OUT1_OFF) mcr &= uint8_t(~uart::MCR_OUT1);
    if (mode & UART_MODE_OUT2_ON) mcr |= uart::MCR_OUT2;
    if (mode & UART_MODE_OUT2_OFF) mcr &= uint8_t(~uart::MCR_OUT2);
    uart_out(base, uart::MCR, mcr);

    uart_out(base, uart::IER, uint8_t(ier | uart::IER_ALL));
    uart_out(base, uart::FCR, uart::FCR_ENABLE_CLEAR_BOTH);

    // Clears the causes left from before; received data is not one of them.
    // A line holds back what its far end sends until the UART has room, so
    // reading the receive buffer here would throw away bytes from the middle
    // of that stream. The enable has raised the interrupt for them, and the
    // interrupt service takes them into the queue.
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        uint8_t iir = uart_in(base, uart::IIR);
        if (iir & uart::IIR_NONE) break;
        if ((iir & uart::IIR_CAUSE) == uart::IIR_RX_DATA) break;
        uart_in(base, uart::LSR);
        uart_in(base, uart::IIR);
        uart_in(base, uart::MSR);
    }
}

void uart_disable_ints(uint16_t base, uint8_t ier) {
    uart_out(base, uart::IER, 0);
    uart_out(base, uart::FCR, uart::FCR_CLEAR_BOTH);
    uart_out(base, uart::FCR, 0);
    uart_wait_status(base, uart::LSR_THRE | uart::LSR_TEMT, kTransmitterDrainNs);
    uart_out(base, uart::IER, ier);
}

bool uart_wait_status(uint16_t base, uint8_t bits, int64_t limit_ns) {
    pc::Machine& m = pc::machine();
    const int64_t deadline = m.loop().now_ns() + limit_ns;
    for (;;) {
        if ((uart_in(base, uart::LSR) & bits) == bits) return true;
        if (m.loop().now_ns() >= deadline) return false;
        m.cpu().idle();
    }
}

}  // namespace serial
