// Queueing bytes for transmission, and testing and discarding received data.
#include "codes/result_codes.h"
#include "serial/bios_port.h"
#include "serial/driver.h"
#include "serial/interrupts.h"
#include "serial/isr.h"
#include "serial/uart_ops.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {
// A BIOS-mode flush reads what the line has now; a line that never stops
// delivering must not keep it reading forever.
constexpr int kBiosFlushLimit = 65536;
}  // namespace

int16_t com_put_char(PortControlBlock& b, uint8_t byte) {
    if (bios::is_bios(b)) {
        const pc::Regs r = bios::call(b, bios::kSend, byte);
        return (r.ah() & bios::kStatusTimeout) ? codes::PXCQUEUEISFULL : codes::PXCSUCCESSFUL;
    }
    // Only this side adds to the transmit queue and the interrupt side can
    // only make room, so the test cannot be overtaken.
    if (b.tx_queue.full()) return codes::PXCQUEUEISFULL;
    queue_put(b.tx_queue, byte);
    if (!b.has_flags(PF_TX_ACTIVE)) com_kick_tx(b);
    return codes::PXCSUCCESSFUL;
}

int16_t com_put_run(PortControlBlock& b, const uint8_t* data, uint16_t n) {
    if (bios::is_bios(b)) {
        for (uint16_t i = 0; i < n; ++i)
            if (int16_t r = com_put_char(b, data[i]); r != codes::PXCSUCCESSFUL) return r;
        return codes::PXCSUCCESSFUL;
    }
    if (int16_t r = queue_put_run(b.tx_queue, data, n); r != codes::PXCSUCCESSFUL) return r;
    if (n && !b.has_flags(PF_TX_ACTIVE)) com_kick_tx(b);
    return codes::PXCSUCCESSFUL;
}

int32_t com_put_string(PortControlBlock& b, const char* text) {
    int32_t count = 0;
    int16_t last = codes::PXCSUCCESSFUL;
    for (const char* p = text; last == codes::PXCSUCCESSFUL && *p; ++p) {
        last = com_put_char(b, uint8_t(*p));
        ++count;
    }
    return count;
}

int com_rx_empty(PortControlBlock& b) {
    if (bios::is_bios(b)) return bios::data_ready(b) ? 0 : 1;
    return b.rx_queue.empty() ? 1 : 0;
}

void com_flush_rx(PortControlBlock& b) {
    if (bios::is_bios(b)) {
        for (int n = 0; n < kBiosFlushLimit && bios::data_ready(b); ++n)
            bios::call(b, bios::kReceive);
        return;
    }
    uart_out(b.io_base, uart::FCR, uart::FCR_CLEAR_RX);
    queue_flush(b.rx_queue);
    rx_resume_if_room(b);
}

}  // namespace serial
