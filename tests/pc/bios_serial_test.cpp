/*
 * Checks the BIOS serial services of interrupt 14h on a machine whose first port is wired to a
 * scripted line. A test sets the modem inputs or queues data, raises the interrupt with loaded
 * registers, then looks at three places: the registers handed back, the UART's own registers, and
 * what the line saw. Inputs have to be set before the call, because send and receive wait for them
 * inside the interrupt until a time-out. Time is virtual, so those waits can be measured in clock
 * ticks.
 */
#include "pc/bios_serial.h"

#include <gtest/gtest.h>

#include "pc/uart.h"
#include "support/machine_fixture.h"
#include "support/scripted_line.h"

namespace {

using pc::Uart;
using testsupport::ScriptedLine;

constexpr uint16_t kBase = 0x3F8;

class BiosSerialTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        pc::MachineConfig c = testsupport::stepped_config();
        c.com[0].line = line_;
        boot(c);
    }
    pc::Regs int14(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.set_ah(ah);
        r.set_al(al);
        r.dx = dx;
        m().cpu().int86(0x14, r);
        return r;
    }
    // The divisor latch shares its offsets with the data and interrupt enable registers and shows
    // while bit 7 of LCR is set. The old LCR is put back, or later reads of IER would return half
    // the divisor.
    uint16_t divisor() {
        uint8_t lcr = in(Uart::LCR);
        out(Uart::LCR, lcr | 0x80);
        uint16_t d = uint16_t(in(Uart::DLL) | (in(Uart::DLM) << 8));
        out(Uart::LCR, lcr);
        return d;
    }
    uint8_t in(uint8_t reg) { return m().io().in8(kBase + reg); }
    void out(uint8_t reg, uint8_t v) { m().io().out8(kBase + reg, v); }

    // Created with the fixture, so it exists by the time SetUp hands it to the port configuration.
    std::shared_ptr<ScriptedLine> line_ = std::make_shared<ScriptedLine>();
};

TEST_F(BiosSerialTest, InitialiseSetsDivisorAndLineControl) {
    struct Case {
        uint8_t al;
        uint16_t divisor;
        uint8_t lcr;
    };
    // The top three bits of AL pick the speed and the low five go to LCR as they are. E3h is 111
    // 00011: 9600 baud, 115200 / 9600 = 12, LCR 03h. 0Fh has speed 0, 110 baud, with divisor 1047.
    for (Case c : {Case{0xE3, 12, 0x03}, Case{0xBA, 48, 0x1A}, Case{0x0F, 1047, 0x0F},
                   Case{0x47, 384, 0x07}, Case{0x80 | 0x10 | 0x02, 96, 0x12}}) {
        // Filled beforehand, so the 0 read after the call shows that initialising clears the
        // interrupt enables.
        out(Uart::IER, 0x0F);
        pc::Regs r = int14(0x00, c.al);
        EXPECT_EQ(divisor(), c.divisor) << "AL " << int(c.al);
        EXPECT_EQ(in(Uart::LCR), c.lcr) << "AL " << int(c.al);
        EXPECT_EQ(in(Uart::IER), 0);
        EXPECT_EQ(r.ah(), 0x60);
    }
    EXPECT_EQ(line_->frame().speed, 1200u);
}

TEST_F(BiosSerialTest, ExtendedInitialiseCoversMarkSpaceAnd19200) {
    struct Case {
        uint8_t al, bh, bl, ch, cl;
        uint16_t divisor;
        uint8_t lcr;
    };
    // Each field has its own register: AL break, BH parity, BL stop bits, CH word length, CL
    // speed. The third case gives 38h for space parity, 04h for the stop bit and 0 for five data
    // bits, together 3Ch. The break case comes last, so the line is still breaking after the loop.
    for (Case c : {Case{0, 0, 0, 3, 8, 6, 0x03}, Case{0, 3, 0, 3, 7, 12, 0x2B},
                   Case{0, 4, 1, 0, 0, 1047, 0x3C}, Case{0, 2, 0, 1, 5, 48, 0x19},
                   Case{1, 0, 0, 3, 7, 12, 0x43}}) {
        pc::Regs r;
        r.set_ah(0x04);
        r.set_al(c.al);
        r.set_bh(c.bh);
        r.set_bl(c.bl);
        r.set_ch(c.ch);
        r.set_cl(c.cl);
        m().cpu().int86(0x14, r);
        EXPECT_EQ(divisor(), c.divisor);
        EXPECT_EQ(in(Uart::LCR), c.lcr);
    }
    EXPECT_TRUE(line_->breaking());
}

TEST_F(BiosSerialTest, SendRaisesDtrRtsAndWaitsForDsrCts) {
    line_->set_inputs(pc::MSR_CTS | pc::MSR_DSR);
    pc::Regs r = int14(0x01, 'x');
    EXPECT_EQ(r.ah() & 0x80, 0);
    EXPECT_EQ(r.al(), 'x');
    EXPECT_EQ(line_->sent(), "x");
    EXPECT_EQ(line_->outputs(), pc::MCR_DTR | pc::MCR_RTS);
}

TEST_F(BiosSerialTest, SendTimesOutWithCtsLow) {
    // DSR alone is not enough: without CTS the byte must be held back until the time-out sets bit
    // 7 of AH.
    line_->set_inputs(pc::MSR_DSR);
    int64_t start = m().loop().now_ns();
    pc::Regs r = int14(0x01, 'x');
    EXPECT_EQ(r.ah() & 0x80, 0x80);
    EXPECT_EQ(line_->sent(), "");
    // The time-out byte at 0040:007C is 1: about a second.
    EXPECT_GE(m().loop().now_ns() - start, 18 * m().clock().tick_ns());
    EXPECT_LT(m().loop().now_ns() - start, 20 * m().clock().tick_ns());
}

TEST_F(BiosSerialTest, ReceiveWaitsForDataWithDsr) {
    line_->set_inputs(pc::MSR_DSR);
    // Five ticks is well inside the time-out of about 18, so the first read has to wait and still
    // succeeds. Nothing follows the byte, so the second read times out.
    line_->send_at(m().loop().now_ns() + 5 * m().clock().tick_ns(), "r");
    pc::Regs r = int14(0x02);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.al(), 'r');
    EXPECT_EQ(line_->outputs(), pc::MCR_DTR);
    r = int14(0x02);
    EXPECT_EQ(r.ah() & 0x80, 0x80);
}

TEST_F(BiosSerialTest, StatusAndPortControl) {
    line_->set_inputs(pc::MSR_DCD);
    line_->send("s");
    pc::Regs r = int14(0x03);
    // 60h says the transmitter is empty and 01h that a received byte is waiting. AL carries the
    // change bit beside DCD because the signal rose since the modem status was last read.
    EXPECT_EQ(r.ah(), 0x61);
    EXPECT_EQ(r.al(), pc::MSR_DCD | Uart::MSR_DDCD);
    r.set_ah(0x05);
    r.set_al(0x01);
    r.set_bl(0x03);
    m().cpu().int86(0x14, r);
    EXPECT_EQ(line_->outputs(), pc::MCR_DTR | pc::MCR_RTS);
    r.set_ah(0x05);
    r.set_al(0x00);
    // Cleared so that the 03h found afterwards can only come from the port's modem control
    // register, written by the call before.
    r.set_bl(0);
    m().cpu().int86(0x14, r);
    EXPECT_EQ(r.bl(), 0x03);
}

TEST_F(BiosSerialTest, MissingPortFailsToSendAndReceive) {
    EXPECT_EQ(int14(0x01, 'x', 3).ah(), 0x80 | 0x60);  // COM4 is fitted and times out
    // No port stands behind number 4, so AH has bit 7 alone, without the line status bits 60h that
    // a fitted port adds.
    EXPECT_EQ(int14(0x01, 'x', 4).ah(), 0x80);
    EXPECT_EQ(int14(0x02, 0, 9).ah(), 0x80);
}

}  // namespace
