/*
 * Runs against the current machine: the CPU's interrupt flag, the tick word in its memory and its
 * DOS clock.
 */
#include "modem/clock_wait.h"

#include "pc/bda.h"
#include "pc/machine.h"

namespace modem {

int int_disable() {
    return pc::machine().cpu().int_disable() ? 1 : 0;
}

void int_enable() {
    pc::machine().cpu().int_enable();
}

void tick_delay(uint16_t n) {
    pc::Machine& m = pc::machine();
    uint16_t last = m.memory().peek16(pc::bda::kTicks);
    for (uint16_t i = 0; i < n; ++i) {
        for (;;) {
            uint16_t now = m.memory().peek16(pc::bda::kTicks);
            // Testing for a change rather than a difference lets the word wrap from 65535 to 0
            // unharmed.
            if (now != last) {
                last = now;
                break;
            }
            m.cpu().idle();
        }
    }
}

int dos_seconds() {
    pc::Regs r;
    r.set_ah(0x2C);
    pc::machine().cpu().int86(0x21, r);
    return r.dh();
}

}  // namespace modem
