/*
 * Checks how two families of multiport serial boards report which of their UARTs wants service. A
 * test fits chosen ports with scripted lines, lets a byte arrive on one, and then compares the
 * board's shared status port with the request lines at the interrupt controller. The processor's
 * interrupt flag stays off throughout, so a request remains visible instead of being served. The
 * last two tests cover the configuration registers of the Micro Channel slots and their absence on
 * an ISA machine.
 */
#include "pc/boards.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "pc/uart.h"
#include "support/machine_fixture.h"
#include "support/scripted_line.h"

namespace {

using pc::Uart;
using testsupport::ScriptedLine;

class BoardsTest : public testsupport::MachineTest {
  protected:
    // `ast` and `digi`: the ports (from 0) that get a scripted line.
    void start(pc::BusType bus, std::vector<int> ast, std::vector<int> digi,
               pc::DigiAdapterConfig adapter = {}) {
        pc::MachineConfig c = testsupport::stepped_config();
        c.bus = bus;
        c.boards.digi_adapter = adapter;
        for (int p : ast) c.boards.ast[size_t(p)] = {true, line(p)};
        // Keys for these ports start at 100, which keeps their lines apart from those of the ports
        // above in the shared map.
        for (int p : digi) c.boards.digi[size_t(p)] = {true, line(100 + p)};
        boot(c);
        // The tests look at the request lines themselves.
        m().cpu().int_disable();
    }
    // Made on first use and kept, so the line fitted by start is the same one a test later sends
    // through.
    std::shared_ptr<ScriptedLine> line(int key) {
        auto& l = lines_[key];
        if (!l) l = std::make_shared<ScriptedLine>();
        return l;
    }
    uint8_t in(uint16_t port) { return m().io().in8(port); }
    void out(uint16_t port, uint8_t v) { m().io().out8(port, v); }
    bool requested(int irq) {
        std::lock_guard lock(m().io().device_mutex());
        return m().pic().requests(irq / 8) & (1u << (irq % 8));
    }
    // The UART at `base` raises its received-data interrupt for one byte.
    void byte_arrives(uint16_t base, int key, bool out2 = true) {
        out(uint16_t(base + Uart::IER), Uart::IER_RDA);
        out(uint16_t(base + Uart::MCR), out2 ? Uart::MCR_OUT2 : 0);
        line(key)->send("x");
        // Advancing by nothing runs what is already due, which delivers the byte without moving
        // the clock.
        m().advance_ns(0);
    }

    std::map<int, std::shared_ptr<ScriptedLine>> lines_;
};

TEST_F(BoardsTest, AstStatusIsActiveLowAndTheInterruptWaitsForTheRearm) {
    // The Micro Channel's level-triggered controller shows the card's output
    // as it is.
    start(pc::BusType::MicroChannel, {1}, {});
    // One low bit marks a port that wants service. With port 1 waiting, bit 1 drops and 0Fh
    // becomes 0Dh.
    EXPECT_EQ(in(0x2BF), 0x0F);
    EXPECT_EQ(in(0x1BF), 0xFF) << "the second board is not fitted";
    byte_arrives(0x2A8, 1, false);
    EXPECT_EQ(in(0x2BF), 0x0D) << "OUT2 plays no part";
    EXPECT_FALSE(requested(3)) << "no interrupt before the shared interrupt is selected";
    out(0x2BF, 0x80);
    EXPECT_TRUE(requested(3));
    // Reading the data register takes the byte, which ends the UART's request and lets the status
    // return to idle.
    in(0x2A8);
    EXPECT_EQ(in(0x2BF), 0x0F);
    EXPECT_FALSE(requested(3));

    line(1)->send("y");
    m().advance_ns(0);
    EXPECT_EQ(in(0x2BF), 0x0D);
    EXPECT_FALSE(requested(3)) << "disarmed until the re-arm";
    // The byte is still unread, so the write alone must bring the held-back interrupt out.
    out(0x2F3, 0);
    EXPECT_TRUE(requested(3));
}

TEST_F(BoardsTest, DigiIsaStatusNamesTheFirstCardsUartFirst) {
    // Port 3 is on the first card and port 17 on the second, at position 17 - 16 = 1. The status
    // gives the position within a card, while the request line, 3 or 4, tells the cards apart.
    start(pc::BusType::Isa, {}, {3, 17});
    EXPECT_EQ(in(0x140), 0xFF);
    byte_arrives(0x118, 103, false);
    EXPECT_EQ(in(0x140), 0xFF) << "without OUT2 a UART does not count";
    byte_arrives(0x190, 117);
    EXPECT_EQ(in(0x140), 0x01) << "position 1 of the second card";
    EXPECT_TRUE(requested(4));
    EXPECT_FALSE(requested(3));
    // The byte on port 3 has been waiting since before; switching OUT2 on is enough to make it
    // count, and the first card's position 3 now hides the second card's 1.
    out(0x118 + Uart::MCR, Uart::MCR_OUT2);
    EXPECT_EQ(in(0x140), 0x03);
    EXPECT_TRUE(requested(3));
    in(0x118);
    EXPECT_EQ(in(0x140), 0x01);
}

TEST_F(BoardsTest, PosRegistersOfEachSlotInSetup) {
    start(pc::BusType::MicroChannel, {}, {0, 25}, {0x6FE4, 16});
    pc::Regs r;
    r.ax = 0xC400;
    // Set before the call so that a clear carry proves the service answered.
    r.set_carry(true);
    m().cpu().int86(0x15, r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.dx, 0x100);

    EXPECT_EQ(in(0x100), 0xFF) << "not in set-up";
    // Bit 3 turns set-up on and the low bits select the slot; without it the registers at 100h
    // read as an empty bus. The first two bytes are the adapter id 6FE4h, low byte first.
    out(0x96, 0x08 | 1);
    const std::vector<uint8_t> pos = {in(0x100), in(0x101), in(0x102),
                                      in(0x103), in(0x104), in(0x105)};
    EXPECT_EQ(pos, (std::vector<uint8_t>{0xE4, 0x6F, 0x01, 0xAC, 0x57, 0x09}))
        << "base AB80h, status port AC00h, line 10";
    out(0x96, 0x08 | 2);
    EXPECT_EQ(in(0x100), 0xFF) << "an empty slot";
    out(0x96, 0);

    // Port 25 is position 25 - 16 = 9 on the second adapter, so its UART sits at AB80h + 72 and
    // shows as bit 9, 0200h, in the status word.
    byte_arrives(0xAB80 + 8 * 9, 125);
    EXPECT_EQ(m().io().in16(0xAC00), 0x0200);
    EXPECT_TRUE(requested(10));
    EXPECT_EQ(m().io().in16(0xBC00), 0x0000) << "the first adapter";
}

TEST_F(BoardsTest, IsaMachineHasNoPosService) {
    start(pc::BusType::Isa, {}, {});
    pc::Regs r;
    r.ax = 0xC400;
    m().cpu().int86(0x15, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(in(0x96), 0xFF);
    EXPECT_EQ(in(0x140), 0xFF) << "no DigiBoard fitted";
}

}  // namespace
