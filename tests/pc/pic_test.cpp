/*
 * Drives the two cascaded interrupt controllers through their ports and request lines, with ack()
 * standing in for the CPU's acknowledge cycle. Each test first disables the CPU's interrupts, then
 * raises lines and checks which vector comes out, what stays in service and what an EOI releases.
 */
#include "pc/pic.h"

#include <gtest/gtest.h>

#include "support/machine_fixture.h"

namespace {

using testsupport::MachineTest;

class PicTest : public MachineTest {
  protected:
    void SetUp() override { boot(); }
    std::optional<uint8_t> ack() {
        std::lock_guard lock(m().io().device_mutex());
        return m().pic().acknowledge();
    }
    void line(int irq, bool level) {
        std::lock_guard lock(m().io().device_mutex());
        m().pic().set_line(irq, level);
    }
    void out(uint16_t port, uint8_t v) { m().io().out8(port, v); }
    uint8_t in(uint16_t port) { return m().io().in8(port); }
    // Keep the stepped CPU from taking requests while the test plays INTA.
    void cli() { m().cpu().int_disable(); }
};

TEST_F(PicTest, VectorsMapLines0To7At08hAnd8To15At70h) {
    cli();
    out(0x21, 0x00);
    out(0xA1, 0x00);
    struct Case {
        int irq;
        uint8_t vector;
    };
    for (Case c :
         {Case{0, 0x08}, {3, 0x0B}, {4, 0x0C}, {7, 0x0F}, {8, 0x70}, {10, 0x72}, {15, 0x77}}) {
        // A pulse is enough: the rising edge latches the request, which outlives the line's drop.
        line(c.irq, true);
        line(c.irq, false);
        EXPECT_EQ(ack(), c.vector) << "irq " << c.irq;
        if (c.irq >= 8) out(0xA0, 0x20);
        out(0x20, 0x20);
        EXPECT_EQ(ack(), std::nullopt);
    }
}

TEST_F(PicTest, MaskedLineWaitsUntilUnmasked) {
    cli();
    out(0x21, 0xFF);
    line(4, true);
    EXPECT_EQ(ack(), std::nullopt);
    // 0xEF clears mask bit 4 alone; the request made while masked is delivered with no new edge.
    out(0x21, 0xEF);
    EXPECT_EQ(ack(), 0x0C);
}

TEST_F(PicTest, InServiceBlocksEqualAndLowerPriorityUntilEoi) {
    cli();
    out(0x21, 0x00);
    line(4, true);
    EXPECT_EQ(ack(), 0x0C);
    line(4, false);
    line(5, true);  // lower priority: waits
    line(3, true);  // higher priority: may preempt
    EXPECT_EQ(ack(), 0x0B);
    line(3, false);
    EXPECT_EQ(ack(), std::nullopt);
    out(0x20, 0x20);  // ends IRQ 3
    EXPECT_EQ(ack(), std::nullopt);
    out(0x20, 0x20);  // ends IRQ 4
    EXPECT_EQ(ack(), 0x0D);
}

TEST_F(PicTest, LineStillAssertedAfterEoiIsRequestedAgain) {
    cli();
    out(0x21, 0x00);
    line(4, true);
    EXPECT_EQ(ack(), 0x0C);
    out(0x20, 0x20);
    // The line never dropped, so the request returns after the EOI without a new edge.
    EXPECT_EQ(ack(), 0x0C);
    line(4, false);
    out(0x20, 0x20);
    EXPECT_EQ(ack(), std::nullopt);
}

TEST_F(PicTest, SlaveNeedsBothEoisAndLeavesCascadeMaskAlone) {
    cli();
    EXPECT_EQ(in(0x21) & 0x04, 0) << "the cascade is open after boot";
    out(0xA1, 0xFB);  // unmask line 10 only
    line(10, true);
    line(10, false);
    EXPECT_EQ(ack(), 0x72);
    out(0x20, 0x0B);
    EXPECT_EQ(in(0x20), 0x04);
    out(0xA0, 0x0B);
    EXPECT_EQ(in(0xA0), 0x04);
    line(11, true);
    out(0xA1, 0xF3);
    out(0xA0, 0x20);
    // The master still has line 2 in service: nothing through the cascade yet.
    EXPECT_EQ(ack(), std::nullopt);
    out(0x20, 0x20);
    EXPECT_EQ(ack(), 0x73);
}

TEST_F(PicTest, ReadsIrrThenIsrThroughOcw3) {
    cli();
    out(0x21, 0x00);
    line(3, true);
    out(0x20, 0x0A);
    EXPECT_EQ(in(0x20), 0x08);
    ack();
    out(0x20, 0x0B);
    EXPECT_EQ(in(0x20), 0x08);
    out(0x20, 0x0A);
    EXPECT_EQ(in(0x20), 0x00) << "edge-triggered request cleared by INTA";
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLine) {
    cli();
    out(0x21, 0x00);
    line(4, true);
    ack();
    line(3, true);
    ack();
    out(0x20, 0x64);  // specific EOI for line 4
    out(0x20, 0x0B);
    EXPECT_EQ(in(0x20), 0x08);
}

}  // namespace
