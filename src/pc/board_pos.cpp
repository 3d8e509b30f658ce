/*
 * Lets a program read the POS bytes of the adapter in a chosen slot. A write to the select port
 * sets select_, which decides what later reads of the POS range return; the int 15h extension
 * tells programs where that range starts.
 */
#include "pc/board_pos.h"

namespace pc {

namespace {

constexpr uint8_t kPosService = 0xC4;
constexpr uint8_t kPosBaseFunction = 0x00;
constexpr uint8_t kEmpty = 0xFF;

}  // namespace

void PosSetup::install(Machine& m) {
    m.io().claim(kSelectPort, kSelectPort, this);
    m.io().claim(kPosBase, kPosBase + 7, this);
    m.set_int15_extension([](Regs& r) {
        if (r.ah() != kPosService || r.al() != kPosBaseFunction) return false;
        r.dx = kPosBase;
        r.set_ah(0);
        r.set_carry(false);
        return true;
    });
}

void PosSetup::uninstall(Machine& m) {
    m.set_int15_extension(nullptr);
    m.io().release(this);
}

uint8_t PosSetup::io_read(uint16_t port) {
    if (port == kSelectPort) return select_;
    if (!(select_ & kSetup)) return kEmpty;
    // 0Ah selects slot 2. Slot 7 fits the mask but not the array, so it reads as empty.
    const unsigned slot = select_ & 7;
    const DigiMcaAdapter* adapter = slot < slots_.size() ? slots_[slot] : nullptr;
    return adapter ? adapter->pos(port - kPosBase) : kEmpty;
}

void PosSetup::io_write(uint16_t port, uint8_t value) {
    if (port == kSelectPort) select_ = value;
}

}  // namespace pc
