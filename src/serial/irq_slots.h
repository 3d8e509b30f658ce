// The interrupt slot table and the ten entry routines through which every
// kind of port (standard, AST, DigiBoard) gets its interrupts, and the
// operations that put an entry routine into a vector and take it out again.
//
// Each entry routine begins with the header of the PS/2 interrupt-sharing
// protocol, laid down as real bytes in the program's code area, so other
// programs that chain on the same vector see what they would on hardware.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace serial {

constexpr int kIrqSlots = 10;

// IrqSlot flags
constexpr uint16_t SF_SLAVE_EOI = 0x0001;

// The slot's service routine: called with the slot's head, it returns 1
// (in the low byte) when one of its ports had a cause.
using SlotService = int (*)(void* head);

struct IrqSlot {
    uint16_t flags = 0;
    uint16_t irq = 0;  // the line served; 0 while free
    uint16_t count = 0;
    void* head = nullptr;  // chain of blocks, or a board record
    SlotService service = nullptr;
    pc::FarPtr stub;  // this slot's entry routine; fixed
};

// The sharing header at the start of every entry routine.
namespace share {
constexpr uint16_t kForward = 2;  // far pointer to the previous handler
constexpr uint16_t kSignature = 6;
constexpr uint16_t kFlags = 8;
constexpr uint16_t kResetJump = 9;
constexpr uint16_t kHeaderSize = 18;
constexpr uint16_t kSignatureWord = 0x424B;
constexpr uint8_t kFirst = 0x80;  // nothing real before this handler
}  // namespace share

// The current machine's slot table (the driver's resident part is laid down
// on first use).
IrqSlot& irq_slot(int k);
// The slot for a line: the one serving it, else the first free one; -1 when
// all ten serve other lines.
int irq_slot_choose(uint16_t irq);
// Back to free: no line, no head, no service, no flags.
void irq_slot_release(IrqSlot& slot);

// The vector of an interrupt line: 08h-0Fh for 0-7, 70h-77h for 8-15.
uint8_t irq_vector(uint16_t line);

// Puts the entry routine into the line's vector, remembering the handler it
// replaces, and unmasks the line. `old_mask`, when given, receives the
// line's mask bit as found (non-zero: it was masked). A line of 0 does
// nothing.
void irq_hook(uint16_t line, pc::FarPtr stub, uint16_t* old_mask);
// Takes the entry routine out of the line's vector or out of the sharing
// chain hooked on top of it; masks the line again when `remask` (low byte)
// is non-zero and the routine was in the vector itself. Returns false when
// the chain could not be followed to the routine (a handler without the
// sharing signature sits on top): the vector is then left alone.
bool irq_unhook(uint16_t line, pc::FarPtr stub, uint16_t remask);

}  // namespace serial
