/*
 * Answers int 14h by driving a UART through its I/O ports. int14 finds the port's base in the BIOS
 * data area, builds a SerialBios for the one call and dispatches on AH; results go back in the
 * caller's registers. Nothing is kept between calls except what the UART itself holds. Sending and
 * receiving poll through wait, which idles the CPU between polls.
 */
#include "pc/bios_serial.h"

#include <functional>

#include "pc/bda.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace pc::bios {

namespace {

// Where the IBM BIOS has its int 14h entry.
constexpr FarPtr kInt14{rom::kSegment, 0xE739};

constexpr uint8_t kTimeout = 0x80;
// 18 ticks at 18.2065 Hz fall just short of a second: a time-out byte of 10 waits 180 ticks, about
// 9.9 s.
constexpr int kTicksPerTimeoutUnit = 18;

// Divisors for the speed codes of function 00h (bits 7-5 of AL) and 04h (CL).
constexpr uint16_t kDivisors[9] = {1047, 768, 384, 192, 96, 48, 24, 12, 6};
// Line control parity bits for the parity codes of function 04h (BH).
constexpr uint8_t kParity[5] = {0x00, 0x08, 0x18, 0x28, 0x38};

class SerialBios {
  public:
    SerialBios(Machine& m, uint16_t base) : m_(m), io_(m.io()), base_(base) {}

    uint8_t in(uint8_t reg) { return io_.in8(uint16_t(base_ + reg)); }
    void out(uint8_t reg, uint8_t v) { io_.out8(uint16_t(base_ + reg), v); }

    void init(uint16_t divisor, uint8_t lcr) {
        // DLAB maps the divisor latch over registers 0 and 1. Both callers pass an lcr with bit 7
        // clear, which ends that; IER must come afterwards, or its 0 would land in DLM.
        out(Uart::LCR, Uart::LCR_DLAB);
        out(Uart::DLL, uint8_t(divisor));
        out(Uart::DLM, uint8_t(divisor >> 8));
        out(Uart::LCR, lcr);
        out(Uart::IER, 0);
    }

    void status(Regs& r) {
        r.set_ah(in(Uart::LSR));
        r.set_al(in(Uart::MSR));
    }

    // Polls `ready` until it holds or the port's time-out runs out; idles
    // between polls. Returns false on time-out.
    bool wait(const std::function<bool()>& ready, uint8_t timeout_units) {
        int64_t limit = int64_t(timeout_units) * kTicksPerTimeoutUnit * m_.clock().tick_ns();
        int64_t deadline = m_.loop().now_ns() + limit;
        for (;;) {
            // Testing before the deadline gives even a zero time-out one poll.
            if (ready()) return true;
            if (m_.loop().now_ns() >= deadline) return false;
            m_.cpu().idle();
        }
    }

    void send(Regs& r, uint8_t timeout_units) {
        out(Uart::MCR, MCR_DTR | MCR_RTS);
        uint8_t lsr = 0;
        // The two waits run in turn, each with a full time-out, so a call can take twice the
        // limit.
        bool ok = wait([&] { return (in(Uart::MSR) & (MSR_DSR | MSR_CTS)) == (MSR_DSR | MSR_CTS); },
                       timeout_units) &&
                  wait([&] { return (lsr = in(Uart::LSR)) & Uart::LSR_THRE; }, timeout_units);
        if (!ok) {
            r.set_ah(uint8_t(in(Uart::LSR) | kTimeout));
            return;
        }
        out(Uart::THR, r.al());
        // Bit 7 is cleared because callers read it as a time-out.
        r.set_ah(uint8_t(lsr & 0x7F));
    }

    void receive(Regs& r, uint8_t timeout_units) {
        out(Uart::MCR, MCR_DTR);
        uint8_t lsr = 0;
        bool ok = wait([&] { return in(Uart::MSR)&MSR_DSR; }, timeout_units) &&
                  wait([&] { return (lsr = in(Uart::LSR)) & Uart::LSR_DR; }, timeout_units);
        if (!ok) {
            r.set_ah(uint8_t(in(Uart::LSR) | kTimeout));
            return;
        }
        r.set_al(in(Uart::RBR));
        // Reading LSR clears its error bits, so the copy saved by the wait is used. 1Eh keeps
        // overrun, parity, framing and break.
        r.set_ah(uint8_t(lsr & 0x1E));
    }

  private:
    Machine& m_;
    IoBus& io_;
    uint16_t base_;
};

void int14(Machine& m, Regs& r) {
    uint16_t port = r.dx;
    uint16_t base = port < 4 ? m.memory().peek16(bda::kComBase + 2 * port) : 0;
    if (base == 0) {
        // No such port: sending and receiving fail rather than seem to work.
        if (r.ah() == 0x01 || r.ah() == 0x02) r.set_ah(kTimeout);
        return;
    }
    uint8_t timeout_units = m.memory().peek8(bda::kComTimeout + port);
    SerialBios bios(m, base);
    switch (r.ah()) {
        case 0x00:
            // AL = E3h gives code 7, divisor 12 (9600 baud), and line control 03h: 8 data bits, no
            // parity, one stop bit.
            bios.init(kDivisors[r.al() >> 5], r.al() & 0x1F);
            bios.status(r);
            break;
        case 0x01:
            bios.send(r, timeout_units);
            break;
        case 0x02:
            bios.receive(r, timeout_units);
            break;
        case 0x03:
            bios.status(r);
            break;
        case 0x04: {
            if (r.bh() > 4 || r.cl() > 8) {
                r.set_ah(kTimeout);
                break;
            }
            // CH = 3, BL = 0, BH = 2, AL = 0 gives 1Bh: 8 data bits, one stop bit, even parity.
            uint8_t lcr = uint8_t((r.ch() & 3) | ((r.bl() & 1) << 2) | kParity[r.bh()] |
                                  (r.al() ? Uart::LCR_BREAK : 0));
            bios.init(kDivisors[r.cl()], lcr);
            bios.status(r);
            break;
        }
        case 0x05:
            if (r.al() == 0x00)
                r.set_bl(bios.in(Uart::MCR));
            else if (r.al() == 0x01)
                bios.out(Uart::MCR, r.bl() & 0x1F);
            bios.status(r);
            break;
        default:
            break;
    }
}

}  // namespace

void install_serial(Machine& m) {
    m.place_service(0x14, kInt14, [&m](Regs& r) { int14(m, r); });
}

}  // namespace pc::bios
