#include "term/carrier_watch.h"

#include "pc/machine.h"
#include "serial/uart_regs.h"
#include "term/state.h"
#include "term/window.h"

namespace term {

namespace {

struct Watch {
    const serial::PortControlBlock* port = nullptr;
    bool seen_up = false;
    bool lost = false;
    CarrierNotice notice;
};
Watch g_watch;

// The carrier, or -1 when it is not to be read.
int carrier(serial::PortControlBlock& port) {
    if (port.has_flags(serial::PF_BIOS)) return -1;
    // With carrier-detect flow control the interrupt service keeps the
    // state; reading the modem status here would take a change from it.
    if (port.has_flow(serial::FL_CD)) return port.has_flags(serial::PF_CARRIER_LOST) ? 0 : 1;
    if (port.has_flow(serial::FL_RTSCTS | serial::FL_DTRDSR)) return -1;
    pc::Cpu& cpu = pc::machine().cpu();
    cpu.int_disable();
    uint8_t msr = pc::machine().io().in8(uint16_t(port.io_base + serial::uart::MSR));
    cpu.int_enable();
    return msr & serial::uart::MSR_DCD ? 1 : 0;
}

void tell(bool lost) {
    if (!g_watch.notice) return;
    g_watch.notice(lost);
    term_place_cursor(term_state());
}

}  // namespace

void term_set_carrier_notice(CarrierNotice notice) {
    g_watch.notice = std::move(notice);
}

void term_watch_carrier(serial::PortControlBlock& port, bool entering) {
    int up = carrier(port);
    if (g_watch.port != &port) {
        g_watch.port = &port;
        g_watch.seen_up = up == 1;
        g_watch.lost = false;
        return;
    }
    if (up < 0) return;
    if (up == 1) {
        g_watch.seen_up = true;
        if (g_watch.lost) {
            g_watch.lost = false;
            tell(false);
        }
    } else if (g_watch.seen_up && (!g_watch.lost || entering)) {
        g_watch.lost = true;
        tell(true);
    }
}

void term_reset_carrier_watch() {
    g_watch = Watch{};
}

}  // namespace term
