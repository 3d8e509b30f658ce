/*
 * Tests the interrupt slots without any COM port: the bytes of the entry routine, hooking and
 * unhooking a vector, the mask bits, the acknowledgement and the choice of a slot. Other handlers
 * are placed above or below a slot's entry routine on the same line, and the tests follow how the
 * forward pointers link them. For dispatch, a slot gets a service routine whose answer comes from
 * a global, and a simulated edge on the line sets the chain going. Slots filled by hand are
 * released at the end of their test.
 */
#include "serial/irq_slots.h"

#include <gtest/gtest.h>

#include "pc/bda.h"
#include "support/machine_fixture.h"

namespace {

using namespace serial;
using pc::FarPtr;
using pc::IoAccess;

class IrqSlotTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }

    pc::Memory& mem() { return m().memory(); }
    // Follows the pointer in the sharing header to the next handler in the chain. It has meaning
    // only for a handler that carries such a header.
    FarPtr forward(FarPtr h) { return mem().peek_far((h + share::kForward).linear()); }
    uint8_t header_flags(FarPtr h) { return mem().peek8(h + share::kFlags); }

    // Makes an edge: the line goes up and straight down again, and the controller remembers the
    // request until it is dispatched.
    void raise(int irq) {
        {
            // Held just for the change of the line. The inner block ends before dispatch, so
            // handlers do not run with the mutex held.
            std::lock_guard lock(m().io().device_mutex());
            m().pic().set_line(irq, true);
            m().pic().set_line(irq, false);
        }
        m().cpu().dispatch_pending();
    }

    // A sharing handler of another program, laid down as bytes, that counts
    // the interrupts that reach it and passes them on.
    FarPtr other_sharing_handler(uint16_t line) {
        FarPtr at = m().code().allocate(share::kHeaderSize);
        // A short jump as first byte and the signature word are what mark this as a sharing
        // handler.
        mem().poke8(at, 0xEB);
        mem().poke16(at + share::kSignature, share::kSignatureWord);
        uint8_t vector = irq_vector(line);
        // The old vector must be saved before set_vector replaces it, or the rest of the chain
        // would be lost.
        mem().poke_far((at + share::kForward).linear(), m().cpu().vector(vector));
        // The forward pointer is read afresh at each interrupt, so a pointer patched by an unhook
        // takes effect at the next one.
        m().natives().place(at, [this, at](pc::Regs& r) {
            ++other_calls;
            m().cpu().call_far(forward(at), r);
        });
        m().cpu().set_vector(vector, at);
        return at;
    }

    int other_calls = 0;
};

TEST_F(IrqSlotTest, EntryRoutinesCarryTheSharingHeader) {
    for (int k = 0; k < kIrqSlots; ++k) {
        FarPtr s = irq_slot(k).stub;
        ASSERT_FALSE(s.is_null());
        EXPECT_EQ(mem().peek8(s), 0xEB);
        // The distance counts from the end of the two-byte jump: 2 + 16 = 18, just past the zero
        // bytes at 11 to 17.
        EXPECT_EQ(mem().peek8(s + 1), 0x10) << "jumps to offset 18";
        // Written as a number and not as share::kSignatureWord, so a wrong constant would be
        // noticed here.
        EXPECT_EQ(mem().peek16(s + share::kSignature), 0x424B);
        EXPECT_EQ(mem().peek8(s + share::kResetJump), 0xEB);
        // Worked out like the first jump: the jump's own offset, plus its two bytes, plus the
        // distance stored in its second byte.
        uint8_t to = uint8_t(share::kResetJump + 2 + mem().peek8(s + share::kResetJump + 1));
        EXPECT_EQ(mem().peek8(s + to), 0xCB) << "the reset routine is a lone far return";
        for (int i = 11; i < 18; ++i) EXPECT_EQ(mem().peek8(s + uint16_t(i)), 0);
        EXPECT_TRUE(m().natives().has(s));
    }
}

TEST_F(IrqSlotTest, HookOverTheBiosHandlerIsFirstAndUnhookPutsMaskBackAsFound) {
    FarPtr stub = irq_slot(0).stub;
    m().io().out8(0x21, 0xB8);  // line 4 masked, line 6 open
    uint16_t was_masked = 0;
    irq_hook(4, stub, &was_masked);
    // This is the line's own bit, 1 << 4, and not a plain 1. Zero means the line was open before.
    EXPECT_EQ(was_masked, 0x10);
    EXPECT_EQ(m().cpu().vector(0x0C), stub);
    EXPECT_EQ(forward(stub), pc::rom::kDefaultHandler);
    // The BIOS default handler does not count as a real one, so the slot is marked as first in the
    // chain.
    EXPECT_EQ(header_flags(stub), share::kFirst);
    // Only bit 4 is cleared: 0xB8 without 0x10 is 0xA8, and the other lines keep their state.
    EXPECT_EQ(m().io().in8(0x21), 0xA8);

    EXPECT_TRUE(irq_unhook(4, stub, was_masked));
    EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
    EXPECT_EQ(m().io().in8(0x21), 0xB8);

    m().io().out8(0x21, 0xA8);  // open before: stays open
    irq_hook(4, stub, &was_masked);
    EXPECT_EQ(was_masked, 0);
    irq_unhook(4, stub, was_masked);
    EXPECT_EQ(m().io().in8(0x21), 0xA8);
}

TEST_F(IrqSlotTest, SlaveLineUsesVector72AndMaskA1Only) {
    FarPtr stub = irq_slot(0).stub;
    uint8_t master = m().io().in8(0x21);
    m().io().set_trace(true);
    // A null pointer is allowed when the caller has no use for the earlier mask state.
    irq_hook(10, stub, nullptr);
    auto trace = m().io().take_trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], (IoAccess{IoAccess::Dir::In, 0xA1, 0xFF}));
    EXPECT_EQ(trace[1], (IoAccess{IoAccess::Dir::Out, 0xA1, 0xFB}));
    EXPECT_EQ(m().cpu().vector(0x72), stub);
    EXPECT_EQ(m().io().in8(0x21), master);
}

TEST_F(IrqSlotTest, FirstHandlerTestOnWhatIsReplaced) {
    FarPtr stub = irq_slot(0).stub;
    m().cpu().set_vector(0x0B, pc::rom::kIret);
    irq_hook(3, stub, nullptr);
    EXPECT_EQ(header_flags(stub), share::kFirst) << "a lone IRET";
    // Passing 0 says the line was open before, so it is not masked between the cases.
    irq_unhook(3, stub, 0);

    other_sharing_handler(3);
    irq_hook(3, stub, nullptr);
    EXPECT_EQ(header_flags(stub), 0) << "a sharing handler is real";
    irq_unhook(3, stub, 0);

    FarPtr plain = m().code().allocate(16);
    // A first byte that is neither an IRET nor the jump of a sharing header, so nothing is known
    // about this handler.
    mem().poke8(plain, 0x50);
    m().cpu().set_vector(0x0B, plain);
    irq_hook(3, stub, nullptr);
    EXPECT_EQ(header_flags(stub), 0) << "an unknown handler is real";
}

TEST_F(IrqSlotTest, UnhookUnderAnotherSharingHandlerPatchesItsForwardPointer) {
    FarPtr stub = irq_slot(0).stub;
    irq_hook(4, stub, nullptr);
    uint8_t mask = m().io().in8(0x21);
    // Hooks in after the slot, so the vector now leads to this handler and the slot is reached
    // only through its forward pointer.
    FarPtr other = other_sharing_handler(4);
    EXPECT_EQ(forward(other), stub);

    // The vector belongs to the other handler, so the slot is cut out of the middle: its forward
    // pointer and its first mark pass to the handler above. The 1 says the line was masked before,
    // yet it must stay open.
    EXPECT_TRUE(irq_unhook(4, stub, 1));
    EXPECT_EQ(m().cpu().vector(0x0C), other);
    EXPECT_EQ(forward(other), pc::rom::kDefaultHandler);
    EXPECT_EQ(header_flags(other) & share::kFirst, share::kFirst);
    EXPECT_EQ(m().io().in8(0x21), mask) << "the other handler still needs the line";
}

TEST_F(IrqSlotTest, UnhookUnderAnUnknownHandlerLeavesTheVectorAlone) {
    FarPtr stub = irq_slot(0).stub;
    irq_hook(4, stub, nullptr);
    FarPtr plain = m().code().allocate(16);
    mem().poke8(plain, 0x50);
    m().cpu().set_vector(0x0C, plain);
    // Without a header there is no pointer to patch. False tells the caller that the entry routine
    // could not be taken out, as the unknown handler may still jump to it.
    EXPECT_FALSE(irq_unhook(4, stub, 1));
    EXPECT_EQ(m().cpu().vector(0x0C), plain);
}

int g_claim = 0;
int g_service_calls = 0;
// The service routine is a plain function, so its answer and its call count are kept in globals: 0
// means the interrupt is not ours, 1 claims it.
int counting_service(void*) {
    ++g_service_calls;
    return g_claim;
}

TEST_F(IrqSlotTest, EntryRoutineAcknowledgesWhatItClaimsAndPassesTheRestOn) {
    IrqSlot& slot = irq_slot(0);
    slot.service = counting_service;
    slot.flags = SF_SLAVE_EOI;
    g_service_calls = 0;

    // Another device's handler was on the line before us.
    int below_calls = 0;
    // Placed before the hook, with the sharing handler added after it, so the chain runs from the
    // sharing handler through the slot to this one.
    FarPtr below = m().code().allocate(16);
    mem().poke8(below, 0x50);
    m().natives().place(below, [&](pc::Regs&) { ++below_calls; });
    m().cpu().set_vector(0x72, below);
    irq_hook(10, slot.stub, nullptr);
    other_sharing_handler(10);

    g_claim = 0;
    m().io().set_trace(true);
    raise(10);
    auto trace = m().io().take_trace();
    EXPECT_EQ(g_service_calls, 1);
    EXPECT_EQ(other_calls, 1);
    EXPECT_EQ(below_calls, 1) << "an interrupt that is not ours goes down the chain";
    EXPECT_TRUE(trace.empty()) << "and is not acknowledged by us";
    m().io().out8(0xA0, 0x20);
    m().io().out8(0x20, 0x20);

    g_claim = 1;
    m().io().set_trace(true);
    raise(10);
    trace = m().io().take_trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], (IoAccess{IoAccess::Dir::Out, 0xA0, 0x20}));
    EXPECT_EQ(trace[1], (IoAccess{IoAccess::Dir::Out, 0x20, 0x20}));
    // Still 1 from the first interrupt: a claimed interrupt stops at the slot.
    EXPECT_EQ(below_calls, 1);
    EXPECT_EQ(m().pic().in_service(0), 0);
    EXPECT_EQ(m().pic().in_service(1), 0);
    irq_slot_release(slot);
}

TEST_F(IrqSlotTest, FirstHandlerAcknowledgesAStaleEdgeInsteadOfLosingTheLine) {
    IrqSlot& slot = irq_slot(0);
    slot.service = counting_service;
    g_claim = 0;
    irq_hook(4, slot.stub, nullptr);
    // Nobody claims this one, and below the slot is only the BIOS default. As first handler the
    // slot acknowledges it itself, so nothing stays in service and the mask bit stays clear.
    raise(4);
    EXPECT_EQ(m().io().in8(0x21) & 0x10, 0) << "the BIOS default handler would have masked it";
    EXPECT_EQ(m().pic().in_service(0), 0);
    irq_slot_release(slot);
}

TEST_F(IrqSlotTest, SlotChoiceSharesALineAndRefusesAnEleventh) {
    for (int k = 0; k < kIrqSlots; ++k) {
        EXPECT_EQ(irq_slot_choose(uint16_t(k + 3)), k);
        irq_slot(k).irq = uint16_t(k + 3);
        irq_slot(k).head = &irq_slot(k);
    }
    EXPECT_EQ(irq_slot_choose(7), 4);
    EXPECT_EQ(irq_slot_choose(2), -1);
    for (int k = 0; k < kIrqSlots; ++k) irq_slot_release(irq_slot(k));
}

}  // namespace
