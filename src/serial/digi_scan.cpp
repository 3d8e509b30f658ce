// The Micro Channel adapter scan of the first DigiBoard open.
#include <optional>

#include "pc/machine.h"
#include "serial/digi.h"
#include "serial/resident.h"

namespace serial {

namespace {

constexpr uint8_t kPosService = 0xC4;
constexpr uint16_t kSelectPort = 0x96;
constexpr uint8_t kSetup = 0x08;
constexpr uint16_t kSlots = 7;

constexpr uint16_t kSixteenPortId = 0x6FE4;
constexpr uint16_t kEightBitIds[] = {0x6FE5, 0x6FE6};
// The 6FE5h and 6FE6h adapters' I/O bases by bits 1-3 of POS register 2,
// and the lines of every adapter by a 3-bit code.
constexpr uint16_t kEightBitBases[8] = {0xDB80, 0xDC00, 0xBB80, 0xBC00,
                                        0xBC00, 0xAB80, 0xAC00, 0xCB80};
constexpr uint16_t kLines[8] = {3, 4, 5, 7, 10, 11, 12, 15};
constexpr uint16_t kStatusOffset = 0x40;
// The fifth UART's identification register: a UART there reads bits 3-7
// clear, an empty bus FFh.
constexpr uint16_t kFifthUartIir = 0x22;
constexpr uint8_t kNotUart = 0xF8;

// The POS registers' base address, or nothing without the BIOS service.
std::optional<uint16_t> pos_base() {
    pc::Regs r;
    r.ax = uint16_t(kPosService << 8);
    r.set_carry(true);
    pc::machine().cpu().int86(0x15, r);
    if (r.carry()) return std::nullopt;
    return r.dx;
}

// Reads `count` POS registers from `reg` on with the adapter in set-up.
uint16_t read_in_setup(uint16_t reg, uint16_t selector, int count) {
    std::optional<uint16_t> base = pos_base();
    if (!base) return 0;
    pc::IoBus& io = pc::machine().io();
    io.out8(kSelectPort, uint8_t((selector & 7) | kSetup));
    uint16_t value = io.in8(uint16_t(*base + reg));
    if (count == 2) value = uint16_t(value | io.in8(uint16_t(*base + reg + 1)) << 8);
    io.out8(kSelectPort, 0);
    return value;
}

bool is_eight_bit(uint16_t id) {
    for (uint16_t e : kEightBitIds)
        if (id == e) return true;
    return false;
}

// Enters `ports` ports of one adapter from table entry j on.
void enter_adapter(DigiTables& t, int& j, uint16_t id, uint16_t base, uint16_t irq,
                   uint16_t status_port, int ports) {
    for (int k = 0; k < ports && j < kDigiPorts; ++k, ++j) {
        t.base[size_t(j)] = uint16_t(base + 8 * k);
        t.irq[size_t(j)] = irq;
        t.status_port[size_t(j)] = status_port;
        t.id[size_t(j)] = id;
        t.index[size_t(j)] = uint16_t(k);
    }
}

}  // namespace

uint8_t pos_read(uint16_t reg, uint16_t selector) {
    return uint8_t(read_in_setup(reg, selector, 1));
}

uint16_t pos_read_id(uint16_t selector) {
    return read_in_setup(0, selector, 2);
}

void digi_scan_adapters() {
    DigiTables& t = resident().digi;
    int j = 0;
    for (uint16_t s = 0; s < kSlots && j < kDigiPorts; ++s) {
        const uint16_t id = pos_read_id(s);
        if (is_eight_bit(id)) {
            const uint8_t p2 = pos_read(2, s);
            const uint16_t base = kEightBitBases[(p2 & 0x0E) / 2];
            const uint16_t irq = kLines[(p2 & 0x70) / 16];
            const bool eight = !(pc::machine().io().in8(uint16_t(base + kFifthUartIir)) & kNotUart);
            enter_adapter(t, j, id, base, irq, uint16_t(base + kStatusOffset), eight ? 8 : 4);
        } else if (id == kSixteenPortId) {
            const uint8_t p4 = pos_read(4, s), p5 = pos_read(5, s);
            const uint16_t base = uint16_t((p4 | p5 << 8) * 128);
            const uint16_t irq = kLines[(p5 & 0x0E) / 2];
            const uint16_t status_port = uint16_t((pos_read(2, s) & 0xFE) | pos_read(3, s) << 8);
            enter_adapter(t, j, id, base, irq, status_port, 16);
        }
    }
}

}  // namespace serial
