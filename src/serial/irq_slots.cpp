#include "serial/irq_slots.h"

#include "pc/bda.h"
#include "pc/machine.h"
#include "serial/interrupts.h"
#include "serial/resident.h"

namespace serial {

namespace {

constexpr uint8_t kShortJump = 0xEB;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kSti = 0xFB;
constexpr uint8_t kRetf = 0xCB;
constexpr uint8_t kEoi = 0x20;
constexpr uint16_t kMasterCommand = 0x20, kMasterMask = 0x21;
constexpr uint16_t kSlaveCommand = 0xA0, kSlaveMask = 0xA1;

// The routine's code follows the header; the reset routine, a lone far
// return, follows the routine's first byte.
constexpr uint16_t kCodeOffset = share::kHeaderSize;
constexpr uint16_t kResetOffset = share::kHeaderSize + 1;
constexpr uint16_t kStubBytes = share::kHeaderSize + 2;

// A sharing chain longer than this is taken to be a loop.
constexpr int kMaxChain = 64;

uint16_t mask_port(uint16_t line) {
    return line < 8 ? kMasterMask : kSlaveMask;
}
uint8_t mask_bit(uint16_t line) {
    return uint8_t(1u << (line % 8));
}

bool is_sharing_handler(const pc::Memory& mem, pc::FarPtr h) {
    return mem.peek16(h + share::kSignature) == share::kSignatureWord;
}

void entry_routine(IrqSlot& slot, pc::Regs& regs) {
    pc::Machine& m = pc::machine();
    pc::Cpu& cpu = m.cpu();
    cpu.int_enable();
    int result = slot.service ? slot.service(slot.head) : 0;
    cpu.int_disable();
    pc::Memory& mem = m.memory();
    // An edge that the controller latched can outlive its cause (a register
    // read cleared it before the interrupt was taken). The first handler of
    // a chain has nothing real before it, and passing such a request on to
    // the BIOS default handler would mask the line for good, so on an
    // edge-triggered bus it acknowledges it itself. A level-triggered line
    // that nobody claims is still asserted: that one goes on down the chain.
    bool stale_edge = (mem.peek8(slot.stub + share::kFlags) & share::kFirst) &&
                      m.config().bus != pc::BusType::MicroChannel;
    if ((result & 0xFF) || stale_edge) {
        if (slot.flags & SF_SLAVE_EOI) m.io().out8(kSlaveCommand, kEoi);
        m.io().out8(kMasterCommand, kEoi);
        return;
    }
    cpu.call_far(mem.peek_far((slot.stub + share::kForward).linear()), regs);
}

void lay_header(pc::Memory& mem, pc::FarPtr at) {
    uint32_t a = at.linear();
    mem.fill(a, 0, kStubBytes);
    mem.poke8(a + 0, kShortJump);
    mem.poke8(a + 1, uint8_t(kCodeOffset - 2));
    mem.poke16(a + share::kSignature, share::kSignatureWord);
    mem.poke8(a + share::kResetJump, kShortJump);
    mem.poke8(a + share::kResetJump + 1, uint8_t(kResetOffset - (share::kResetJump + 2)));
    mem.poke8(a + kCodeOffset, kSti);
    mem.poke8(a + kResetOffset, kRetf);
}

}  // namespace

void install_entry_routines(Resident& r) {
    pc::Machine& m = pc::machine();
    for (IrqSlot& slot : r.slots) {
        pc::FarPtr at = m.code().allocate(kStubBytes);
        lay_header(m.memory(), at);
        slot.stub = at;
        m.natives().place(at, [&slot](pc::Regs& regs) { entry_routine(slot, regs); });
        m.natives().place(at + kResetOffset, [](pc::Regs&) {});
    }
}

IrqSlot& irq_slot(int k) {
    return resident().slots[k];
}

int irq_slot_choose(uint16_t irq) {
    Resident& r = resident();
    for (int k = 0; k < kIrqSlots; ++k)
        if (r.slots[k].irq == irq && r.slots[k].head) return k;
    for (int k = 0; k < kIrqSlots; ++k)
        if (!r.slots[k].head) return k;
    return -1;
}

void irq_slot_release(IrqSlot& slot) {
    InterruptsOff off;
    slot.head = nullptr;
    slot.service = nullptr;
    slot.flags = 0;
    slot.irq = 0;
}

uint8_t irq_vector(uint16_t line) {
    return uint8_t(line < 8 ? line + 0x08 : line + 0x68);
}

void irq_hook(uint16_t line, pc::FarPtr stub, uint16_t* old_mask) {
    if (line == 0) return;
    pc::Machine& m = pc::machine();
    pc::Memory& mem = m.memory();
    uint8_t vector = irq_vector(line);
    {
        InterruptsOff off;
        pc::FarPtr previous = m.cpu().vector(vector);
        mem.poke_far((stub + share::kForward).linear(), previous);

        bool first = false;
        if (mem.peek8(previous) == kIret) {
            first = true;
        } else if (!is_sharing_handler(mem, previous)) {
            first = previous.seg == pc::rom::kSegment &&
                    previous.off == mem.peek16(pc::rom::kDefaultHandlerOffsetWord);
        }
        mem.poke8(stub + share::kFlags, first ? share::kFirst : 0);
        m.cpu().set_vector(vector, stub);
    }
    uint8_t mask = m.io().in8(mask_port(line));
    if (old_mask) *old_mask = uint16_t(mask & mask_bit(line));
    m.io().out8(mask_port(line), uint8_t(mask & ~mask_bit(line)));
}

bool irq_unhook(uint16_t line, pc::FarPtr stub, uint16_t remask) {
    pc::Machine& m = pc::machine();
    pc::Memory& mem = m.memory();
    uint8_t vector = irq_vector(line);
    InterruptsOff off;
    pc::FarPtr forward = mem.peek_far((stub + share::kForward).linear());
    pc::FarPtr h = m.cpu().vector(vector);
    if (h == stub) {
        m.cpu().set_vector(vector, forward);
        if (remask & 0xFF) {
            uint8_t mask = m.io().in8(mask_port(line));
            m.io().out8(mask_port(line), uint8_t(mask | mask_bit(line)));
        }
        return true;
    }
    for (int step = 0; step < kMaxChain && is_sharing_handler(mem, h); ++step) {
        pc::FarPtr next = mem.peek_far((h + share::kForward).linear());
        if (next == stub) {
            mem.poke_far((h + share::kForward).linear(), forward);
            uint8_t our_first = mem.peek8(stub + share::kFlags) & share::kFirst;
            mem.poke8(h + share::kFlags, uint8_t(mem.peek8(h + share::kFlags) | our_first));
            return true;
        }
        h = next;
    }
    return false;
}

}  // namespace serial
