// The BIOS serial services (interrupt 14h) through which a BIOS-mode port
// is driven.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/regs.h"
#include "serial/port_block.h"

namespace serial::bios {

constexpr uint8_t kInit = 0x00;
constexpr uint8_t kSend = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kExtendedInit = 0x04;
constexpr uint8_t kPortControl = 0x05;

constexpr uint8_t kStatusDataReady = 0x01;  // AH after kStatus
constexpr uint8_t kStatusTimeout = 0x80;    // AH after kSend

inline bool is_bios(const PortControlBlock& b) {
    return b.has_flags(PF_BIOS);
}

// Calls the service for the block's port with AH = `service`, AL = `al` and
// the other registers as given.
inline pc::Regs call(const PortControlBlock& b, uint8_t service, uint8_t al = 0, pc::Regs r = {}) {
    r.set_ah(service);
    r.set_al(al);
    r.dx = b.port;
    pc::machine().cpu().int86(0x14, r);
    return r;
}

inline bool data_ready(const PortControlBlock& b) {
    return call(b, kStatus).ah() & kStatusDataReady;
}

}  // namespace serial::bios
