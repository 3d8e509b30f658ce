#include "xfer/line_ops.h"

#include "codes/result_codes.h"
#include "pc/bda.h"
#include "pc/key_codes.h"
#include "pc/machine.h"
#include "serial/driver.h"
#include "serial/uart_regs.h"
#include "term/state.h"
#include "xfer/record.h"

namespace xfer {

using serial::PortControlBlock;
namespace uart = serial::uart;

namespace {

// A frame that has not left after a minute is held by flow control that
// will not let go; the reply wait after it then runs out as usual.
constexpr uint32_t kTxStallTicks = 1092;
// Ticks of a dead, silent line before a wait gives up on it: half a second.
constexpr uint32_t kDeadLineTicks = 9;

bool is_bios(const PortControlBlock& p) {
    return p.has_flags(serial::PF_BIOS);
}

void idle() {
    pc::machine().cpu().idle();
}

uint8_t port_in(const PortControlBlock& p, uint16_t reg) {
    return pc::machine().io().in8(uint16_t(p.io_base + reg));
}

// Interrupt 14h status of a BIOS port: AH line status, AL modem status.
uint16_t bios_status(const PortControlBlock& p) {
    pc::Regs r;
    r.set_ah(0x03);
    r.dx = p.port;
    pc::machine().cpu().int86(0x14, r);
    return r.ax;
}

// The modem status register, or the BIOS's copy of it.
uint8_t modem_status(PortControlBlock& p) {
    if (is_bios(p)) return uint8_t(bios_status(p));
    return port_in(p, uart::MSR);
}

bool receiver_has_data(PortControlBlock& p) {
    if (is_bios(p)) return (bios_status(p) >> 8) & uart::LSR_DR;
    return port_in(p, uart::LSR) & uart::LSR_DR;
}

}  // namespace

uint32_t bios_ticks() {
    // The tick dword is one aligned atomic access in the PC's memory, so it is
    // never seen half updated; no interrupt gate is needed around the read.
    return pc::machine().memory().peek32(pc::bda::kTicks);
}

void TickWait::step(uint32_t& ticks) {
    uint32_t now = bios_ticks();
    if (now != seen_) {
        --ticks;
        seen_ = now;
        ticked_ = true;
    } else {
        idle();
    }
}

bool TickWait::new_tick() {
    bool t = ticked_;
    ticked_ = false;
    return t;
}

CarrierWatch::CarrierWatch(PortControlBlock& port, uint16_t options)
    : port_(port), on_(options & OPT_CARRIER_WATCH) {}

bool CarrierWatch::dead(TickWait& clock) {
    // The modem status register is read once a tick, not on every byte
    // that wakes the wait.
    if (!on_ || !clock.new_tick()) return false;
    const uint32_t count = port_.rx_queue.count.load(std::memory_order_acquire);
    const uint8_t msr = modem_status(port_);
    if (count != seen_count_ || (msr & uart::MSR_DCD)) {
        seen_count_ = count;
        quiet_ticks_ = 0;
        return false;
    }
    if (++quiet_ticks_ >= kDeadLineTicks) return true;
    // A modem that hangs up keeps DSR; a far end that took DSR with the
    // carrier (switched off, unplugged, a host line closed) has nothing more
    // on its way once the receiver is empty, so this one still tick is enough.
    return !(msr & uart::MSR_DSR) && !receiver_has_data(port_);
}

int16_t xfer_wait_byte(PortControlBlock& port, uint32_t ticks, PollFn poll, uint16_t options) {
    CarrierWatch carrier(port, options);
    for (TickWait clock;; clock.step(ticks)) {
        if (ticks == 0) return codes::PXCTIMEDOUT;
        if (poll && poll(port, &ticks, nullptr) == 1) return codes::PXCABORT;
        if (!serial::com_rx_empty(port)) {
            int16_t c = serial::com_get_char(port);
            if (c >= 0) return c;
        }
        if (carrier.dead(clock)) return codes::PXCNOCARRIER;
    }
}

int16_t com_rx_wait_count(PortControlBlock& port, uint32_t ticks, uint32_t count, PollFn poll,
                          uint16_t options) {
    if (is_bios(port)) return codes::PXCFEATURENOTAVAILABLE;
    CarrierWatch carrier(port, options);
    for (TickWait clock;; clock.step(ticks)) {
        if (ticks == 0) return codes::PXCTIMEDOUT;
        if (poll && poll(port, &ticks, &count) == 1) return codes::PXCABORT;
        if (port.rx_queue.count.load(std::memory_order_acquire) >= count) return 0;
        if (carrier.dead(clock)) return codes::PXCNOCARRIER;
    }
}

int16_t com_rx_read_count(PortControlBlock& port, uint32_t ticks, uint32_t count, uint8_t* dest,
                          PollFn poll, uint16_t options) {
    CarrierWatch carrier(port, options);
    TickWait clock;
    while (count && ticks) {
        if (poll && poll(port, &ticks, &count) == 1) return codes::PXCABORT;
        int16_t c = serial::com_get_char(port);
        if (c >= 0) {
            *dest++ = uint8_t(c);
            --count;
            continue;
        }
        if (carrier.dead(clock)) return codes::PXCNOCARRIER;
        clock.step(ticks);
    }
    return count ? codes::PXCTIMEDOUT : 0;
}

int16_t com_rx_peek(PortControlBlock& port, uint16_t offset) {
    if (is_bios(port)) return codes::PXCFEATURENOTAVAILABLE;
    serial::ByteQueue& q = port.rx_queue;
    if (q.empty()) return codes::PXCQUEUEISEMPTY;
    if (offset >= q.count.load(std::memory_order_acquire)) return codes::PXCINVALIDPARAMETER;
    // Only the foreground takes from the receive queue, so the read position
    // stays put while the interrupt service adds behind it.
    uint32_t at = uint32_t(q.read_ptr - q.buffer) + offset;
    if (at >= q.size) at -= q.size;
    return q.buffer[at];
}

int com_tx_done(PortControlBlock& port) {
    if (is_bios(port)) return (bios_status(port) >> 8) & uart::LSR_THRE ? 1 : 0;
    if (!port.tx_queue.empty()) return 0;
    uint8_t lsr = port_in(port, uart::LSR);
    return (lsr & (uart::LSR_THRE | uart::LSR_TEMT)) == (uart::LSR_THRE | uart::LSR_TEMT) ? 1 : 0;
}

int com_tx_full(PortControlBlock& port) {
    if (is_bios(port)) return (bios_status(port) >> 8) & uart::LSR_TEMT ? 0 : 1;
    return port.tx_queue.full() ? 1 : 0;
}

uint32_t com_tx_room(PortControlBlock& port) {
    if (is_bios(port)) return (bios_status(port) >> 8) & uart::LSR_THRE ? 1 : 0;
    return uint32_t(port.tx_queue.size - port.tx_queue.count.load(std::memory_order_acquire));
}

void com_flush_tx(PortControlBlock& port) {
    if (is_bios(port)) return;
    pc::machine().io().out8(uint16_t(port.io_base + uart::FCR), uart::FCR_CLEAR_TX);
    pc::Cpu& cpu = pc::machine().cpu();
    cpu.int_disable();
    serial::queue_flush(port.tx_queue);
    cpu.int_enable();
}

int com_carrier(PortControlBlock& port) {
    return modem_status(port) & uart::MSR_DCD ? 1 : 0;
}

int16_t xfer_key_abort(uint16_t options) {
    if (options & OPT_NO_KEY_ABORT) return 0;
    if (term::kbd_service(1) == 0) return 0;
    return term::kbd_service(0) == pc::key::kCtrlX ? codes::PXCLOCALABORT : 0;
}

int xfer_abort_poll(PortControlBlock&, uint32_t*, uint32_t*) {
    if (term::kbd_service(1) == 0) return 0;
    return term::kbd_service(0) == pc::key::kCtrlX ? 1 : 0;
}

int16_t xfer_carrier_lost(PortControlBlock& port, uint16_t options) {
    // What the remote said before it hung up is still its answer: a peer
    // that acknowledges and drops the line at once has not failed.
    if ((options & OPT_CARRIER_WATCH) && com_carrier(port) == 0 && port.rx_queue.empty())
        return codes::PXCNOCARRIER;
    return 0;
}

namespace {

template <typename Done>
void wait_transmitter(PortControlBlock& port, uint16_t options, Done done) {
    uint32_t left = kTxStallTicks;
    for (TickWait clock; !done() && left;) {
        // A transmitter held by a modem that has hung up never lets go.
        if ((options & OPT_CARRIER_WATCH) && clock.new_tick() && com_carrier(port) == 0) return;
        clock.step(left);
    }
}

}  // namespace

void xfer_wait_tx_done(PortControlBlock& port, uint16_t options) {
    wait_transmitter(port, options, [&] { return com_tx_done(port) == 1; });
}

void xfer_wait_tx_room(PortControlBlock& port, uint16_t options) {
    wait_transmitter(port, options, [&] { return com_tx_full(port) == 0; });
}

void xfer_send_cancel(PortControlBlock& port) {
    // The queue may be full of a streamed block; the cancel must not be lost.
    for (uint8_t c : {CAN, CAN, CAN, CAN, BS, BS, BS, BS, BS}) {
        xfer_wait_tx_room(port, 0);
        serial::com_put_char(port, c);
    }
    // The engine returns next, and the port may be closed at once, which
    // would throw away what is still queued.
    xfer_wait_tx_done(port, 0);
}

void xfer_wait_silence(PortControlBlock& port, uint16_t options) {
    while (xfer_wait_byte(port, 18, nullptr, options) >= 0) {
    }
}

}  // namespace xfer
