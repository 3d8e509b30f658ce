#include "pc/uart.h"

#include <gtest/gtest.h>

#include "pc/bda.h"
#include "pc/com_ports.h"
#include "support/machine_fixture.h"
#include "support/scripted_line.h"

namespace {

using pc::Uart;
using pc::UartKind;
using testsupport::ScriptedLine;

constexpr uint16_t kBase = 0x3F8;

class UartTest : public testsupport::MachineTest {
  protected:
    void start(UartKind kind = UartKind::Ns16550A, bool paced = false) {
        pc::MachineConfig c = testsupport::stepped_config();
        c.baud_emulation = paced;
        c.com[0].kind = kind;
        c.com[0].line = line_;
        c.com[1].kind = kind;
        c.com[1].line = line2_;
        boot(c);
        // Keep the stepped CPU from taking requests: these tests look at the
        // request lines themselves.
        m().cpu().int_disable();
    }
    uint8_t in(uint8_t reg, uint16_t base = kBase) { return m().io().in8(base + reg); }
    void out(uint8_t reg, uint8_t v, uint16_t base = kBase) { m().io().out8(base + reg, v); }
    bool irq_requested(int irq) {
        std::lock_guard lock(m().io().device_mutex());
        return m().pic().requests(0) & (1u << irq);
    }
    void set_divisor(uint16_t d) {
        uint8_t lcr = in(Uart::LCR);
        out(Uart::LCR, lcr | Uart::LCR_DLAB);
        out(Uart::DLL, uint8_t(d));
        out(Uart::DLM, uint8_t(d >> 8));
        out(Uart::LCR, lcr);
    }
    std::string read_all() {
        std::string s;
        while (in(Uart::LSR)&Uart::LSR_DR) s += char(in(Uart::RBR));
        return s;
    }
    int64_t char_time() { return m().com_ports().uart(0)->char_time_ns(); }

    std::shared_ptr<ScriptedLine> line_ = std::make_shared<ScriptedLine>();
    std::shared_ptr<ScriptedLine> line2_ = std::make_shared<ScriptedLine>();
};

TEST_F(UartTest, RegistersAfterBootPerKind) {
    struct Case {
        UartKind kind;
        uint8_t scratch_reads;
    };
    for (Case c : {Case{UartKind::Ins8250, 0xFF}, Case{UartKind::Ns16450, 0x5A},
                   Case{UartKind::Ns16550A, 0x5A}}) {
        start(c.kind);
        EXPECT_EQ(in(Uart::IIR), 0x01);
        EXPECT_EQ(in(Uart::IER), 0x00);
        EXPECT_EQ(in(Uart::LCR), 0x03);
        EXPECT_EQ(in(Uart::MCR), 0x00);
        EXPECT_EQ(in(Uart::LSR), 0x60);
        out(Uart::SCR, 0x5A);
        EXPECT_EQ(in(Uart::SCR), c.scratch_reads);
        // The FIFO control register exists on the 16550A only.
        out(Uart::FCR, 0x01);
        EXPECT_EQ(in(Uart::IIR), c.kind == UartKind::Ns16550A ? 0xC1 : 0x01);
        // Bits 4-5 of IIR clear: the probe a driver uses to find a UART.
        EXPECT_EQ(in(Uart::IIR)&0x30, 0);
        TearDown();
    }
}

TEST_F(UartTest, BootFillsBiosDataAreaWithComBases) {
    start();
    EXPECT_EQ(m().memory().peek16(pc::bda::kComBase + 0), 0x3F8);
    EXPECT_EQ(m().memory().peek16(pc::bda::kComBase + 2), 0x2F8);
    EXPECT_EQ(m().memory().peek16(pc::bda::kComBase + 4), 0x3E8);
    EXPECT_EQ(m().memory().peek16(pc::bda::kComBase + 6), 0x2E8);
    EXPECT_EQ((m().memory().peek16(pc::bda::kEquipment) >> 9) & 7, 4);
    EXPECT_EQ(m().io().in8(0x5228 + Uart::LSR), 0x60);
}

TEST_F(UartTest, UnfittedPortIsAbsentAndLeftOutOfTheList) {
    pc::MachineConfig c = testsupport::stepped_config();
    c.com[0].fitted = false;
    boot(c);
    EXPECT_EQ(m().io().in8(0x3F8 + Uart::IIR), 0xFF);
    EXPECT_EQ(m().memory().peek16(pc::bda::kComBase + 0), 0x2F8);
    EXPECT_EQ(m().com_ports().uart(0), nullptr);
}

TEST_F(UartTest, DivisorLatchAndFrameReachTheLine) {
    start();
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        pc::LineFrame frame;
    };
    for (Case c : {Case{12, 0x03, {9600, 12, 8, 'N', 1}}, Case{48, 0x1A, {2400, 48, 7, 'E', 1}},
                   Case{1047, 0x0C, {110, 1047, 5, 'O', 2}}, Case{1, 0x2B, {115200, 1, 8, 'M', 1}},
                   Case{3, 0x3F, {38400, 3, 8, 'S', 2}}, Case{857, 0x00, {134, 857, 5, 'N', 1}}}) {
        out(Uart::LCR, 0x80);
        out(Uart::DLL, uint8_t(c.divisor));
        out(Uart::DLM, uint8_t(c.divisor >> 8));
        EXPECT_EQ(in(Uart::DLL), uint8_t(c.divisor));
        EXPECT_EQ(in(Uart::DLM), uint8_t(c.divisor >> 8));
        out(Uart::LCR, c.lcr);
        EXPECT_EQ(line_->frame(), c.frame) << "divisor " << c.divisor;
    }
}

TEST_F(UartTest, CharacterTimeFollowsEachWriteOfTheDivisorOrFrame) {
    start();
    struct Case {
        uint8_t lcr;  // with DLAB set
        uint16_t divisor;
        int64_t char_ns;  // start, data, parity and stop bits (1.5 with 5 data bits)
    };
    for (Case c : {Case{0x83, 12, 1'041'666}, Case{0x9A, 48, 4'166'666},
                   Case{0x8C, 1047, 77'252'604}, Case{0xBF, 3, 312'500}}) {
        out(Uart::LCR, c.lcr);
        out(Uart::DLL, uint8_t(c.divisor));
        out(Uart::DLM, uint8_t(c.divisor >> 8));
        // In force as soon as the latch is written, before DLAB is cleared.
        EXPECT_EQ(char_time(), c.char_ns) << "divisor " << c.divisor;
        out(Uart::LCR, uint8_t(c.lcr & ~Uart::LCR_DLAB));
        EXPECT_EQ(char_time(), c.char_ns) << "divisor " << c.divisor;
    }
}

TEST_F(UartTest, DlabHidesDataAndInterruptEnable) {
    start();
    out(Uart::IER, 0x0F);
    out(Uart::LCR, 0x83);
    out(Uart::THR, 0x30);  // divisor low, not a byte to send
    EXPECT_EQ(in(Uart::IER), 0x00);
    out(Uart::LCR, 0x03);
    EXPECT_EQ(in(Uart::IER), 0x0F);
    EXPECT_EQ(line_->sent(), "");
}

TEST_F(UartTest, TransmitterWaitsForTheLine) {
    start(UartKind::Ns16450);
    line_->set_reading(false);
    out(Uart::THR, 'A');
    // 'A' moved to the shift register at once: THR is free, the shifter is not.
    EXPECT_EQ(in(Uart::LSR)&0x60, 0x20);
    out(Uart::THR, 'B');
    EXPECT_EQ(in(Uart::LSR)&0x60, 0x00);
    line_->set_reading(true);
    EXPECT_EQ(line_->sent(), "AB");
    EXPECT_EQ(in(Uart::LSR)&0x60, 0x60);
}

TEST_F(UartTest, TransmitFifoHoldsSixteenBehindTheShifter) {
    start();
    out(Uart::FCR, 0x07);
    line_->set_reading(false);
    for (int i = 0; i < 18; ++i) out(Uart::THR, uint8_t('a' + i));
    // One in the shifter and sixteen in the FIFO; the eighteenth is lost.
    line_->set_reading(true);
    EXPECT_EQ(line_->sent(), "abcdefghijklmnopq");
}

TEST_F(UartTest, ReceiveBackpressureLosesNothing) {
    for (UartKind kind : {UartKind::Ins8250, UartKind::Ns16550A}) {
        start(kind);
        out(Uart::FCR, 0xC7);
        std::string data;
        for (int i = 0; i < 300; ++i) data += char(i * 7);
        line_->send(data);
        std::string got;
        while (got.size() < data.size()) {
            ASSERT_TRUE(in(Uart::LSR)&Uart::LSR_DR);
            got += char(in(Uart::RBR));
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(in(Uart::LSR) & (Uart::LSR_DR | Uart::LSR_OE), 0);
        TearDown();
    }
}

// A line that takes the UART's byte when offered and hands over received
// bytes when asked changes nothing a program can see: the same register
// values and interrupt requests, access for access, as a line that waits to
// be told, through a stream both ways with the peer pausing its reading.
TEST_F(UartTest, ALineThatTakesAndGivesAtOnceLooksTheSameToTheProgram) {
    std::string to_send, to_receive;
    for (int i = 0; i < 90; ++i) to_send += char('A' + i % 26);
    for (int i = 0; i < 70; ++i) to_receive += char(i * 11);
    struct Run {
        std::vector<int> seen;
        std::string sent, received;
    };
    struct Case {
        UartKind kind;
        uint8_t ier;
    };
    auto run = [&](Case c, bool direct) {
        line_ = std::make_shared<ScriptedLine>();
        line_->set_direct(direct);
        start(c.kind);
        out(Uart::FCR, 0x41);
        out(Uart::IER, c.ier);
        out(Uart::MCR, 0x0B);
        line_->send(to_receive);
        Run r;
        size_t next = 0;
        for (int step = 0;
             step < 2000 && (next < to_send.size() || r.received.size() < to_receive.size());
             ++step) {
            if (step == 40) line_->set_reading(false);
            if (step == 70) line_->set_reading(true);
            // Modem status changes beneath the stream's own causes.
            if (step % 11 == 5) line_->set_inputs(step % 2 ? pc::MSR_CTS : pc::MSR_DSR);
            // Time passes now and then, for the receive time-out.
            if (step % 7 == 0) m().advance_ns(char_time());
            const uint8_t iir = in(Uart::IIR);
            r.seen.push_back(iir);
            r.seen.push_back(in(Uart::LSR));
            r.seen.push_back(irq_requested(4));
            switch (iir & 0x0F) {
                case 0x04:
                case 0x0C:
                    r.received += char(in(Uart::RBR));
                    break;
                case 0x02:
                case 0x01:
                    if (next < to_send.size() && (in(Uart::LSR)&Uart::LSR_THRE)) {
                        // As much as the transmitter holds, as a FIFO-aware
                        // driver writes it.
                        const int burst = c.kind == UartKind::Ns16550A ? 16 : 1;
                        for (int i = 0; i < burst && next < to_send.size(); ++i)
                            out(Uart::THR, uint8_t(to_send[next++]));
                    } else if (r.received.size() < to_receive.size()) {
                        m().advance_ns(char_time());
                    }
                    break;
                default:
                    in(Uart::MSR);
                    break;
            }
        }
        r.sent = line_->sent();
        TearDown();
        return r;
    };
    for (Case c : {Case{UartKind::Ns16450, 0x0F}, Case{UartKind::Ns16550A, 0x0F},
                   Case{UartKind::Ns16550A, 0x0B}, Case{UartKind::Ns16550A, 0x03}}) {
        SCOPED_TRACE(testing::Message() << "IER " << int(c.ier));
        const Run told = run(c, false);
        const Run direct = run(c, true);
        EXPECT_EQ(told.sent, to_send);
        EXPECT_EQ(told.received, to_receive);
        EXPECT_EQ(direct.sent, told.sent);
        EXPECT_EQ(direct.received, told.received);
        EXPECT_EQ(direct.seen, told.seen);
    }
}

// The transmitter-empty cause comes and goes with every byte of a stream:
// what it covered shows once it is read away, and a byte written shows it
// again over anything it outranks, whether the line takes the byte at once
// or is told of it.
TEST_F(UartTest, TheTransmitterEmptyCauseTakesItsPlaceAmongTheOthers) {
    struct Case {
        uint8_t ier;
        bool modem_change, received;
        uint8_t after_read, after_write;
        bool intr_after_read;
    };
    const Case cases[] = {
        {0x02, false, false, 0x01, 0x02, false},
        {0x02, true, false, 0x01, 0x02, false},
        {0x0A, true, false, 0x00, 0x02, true},
        {0x0A, false, false, 0x01, 0x02, false},
        // Received data outranks it; the read leaves it shown.
        {0x03, false, true, 0x04, 0x04, true},
    };
    for (const Case& c : cases)
        for (bool direct : {false, true}) {
            SCOPED_TRACE(testing::Message() << "IER " << int(c.ier) << " direct " << direct);
            line_ = std::make_shared<ScriptedLine>();
            line_->set_direct(direct);
            start(UartKind::Ns16450);
            out(Uart::MCR, 0x0B);
            if (c.modem_change) line_->set_inputs(pc::MSR_CTS);
            if (c.received) line_->send("r");
            out(Uart::IER, c.ier);
            EXPECT_EQ(in(Uart::IIR), c.received ? 0x04 : 0x02);
            EXPECT_EQ(in(Uart::IIR), c.after_read);
            EXPECT_EQ(m().com_ports().uart(0)->pins().intr, c.intr_after_read);
            out(Uart::THR, 'x');
            EXPECT_EQ(line_->sent(), "x");
            EXPECT_TRUE(m().com_ports().uart(0)->pins().intr);
            EXPECT_EQ(in(Uart::IIR), c.after_write);
            TearDown();
        }
}

TEST_F(UartTest, AnOfferTakenMovesTheNextByteOfTheFifoOnToTheLine) {
    for (bool direct : {false, true}) {
        line_ = std::make_shared<ScriptedLine>();
        line_->set_direct(direct);
        start();
        out(Uart::FCR, 0x07);
        line_->set_reading(false);
        for (char c : std::string("abcde")) out(Uart::THR, uint8_t(c));
        line_->resume_reading_quietly();
        out(Uart::THR, 'f');
        EXPECT_EQ(line_->sent(), "abcdef") << direct;
        EXPECT_EQ(in(Uart::LSR)&0x60, 0x60) << direct;
        TearDown();
    }
}

TEST_F(UartTest, FifoTriggerLevels) {
    struct Case {
        uint8_t fcr;
        int level;
    };
    for (Case c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
        start();
        out(Uart::IER, Uart::IER_RDA);
        out(Uart::FCR, c.fcr);
        line_->send(std::string(c.level - 1, 'x'));
        EXPECT_EQ(in(Uart::IIR), 0xC1) << "level " << c.level;
        line_->send("y");
        EXPECT_EQ(in(Uart::IIR), 0xC4) << "level " << c.level;
        TearDown();
    }
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimes) {
    start();
    set_divisor(12);
    out(Uart::IER, Uart::IER_RDA);
    out(Uart::FCR, 0xC7);
    line_->send("abc");
    EXPECT_EQ(in(Uart::IIR), 0xC1);
    m().advance_ns(4 * char_time() - 1000);
    EXPECT_EQ(in(Uart::IIR), 0xC1);
    m().advance_ns(2000);
    EXPECT_EQ(in(Uart::IIR), 0xCC);
    // A read clears the time-out and starts it again for what is left.
    EXPECT_EQ(in(Uart::RBR), 'a');
    EXPECT_EQ(in(Uart::IIR), 0xC1);
    m().advance_ns(4 * char_time() + 1000);
    EXPECT_EQ(in(Uart::IIR), 0xCC);
    EXPECT_EQ(read_all(), "bc");
    m().advance_ns(10 * char_time());
    EXPECT_EQ(in(Uart::IIR), 0xC1);
}

TEST_F(UartTest, CharacterTimeoutCountsFromTheLastActivity) {
    start();
    set_divisor(12);
    out(Uart::IER, Uart::IER_RDA);
    out(Uart::FCR, 0xC7);
    const int64_t ct = char_time();
    line_->send("a");
    m().advance_ns(ct * 5 / 2);
    // A character arriving and one read out each start the four character
    // times again; the time-out comes within one more character time.
    line_->send("b");
    m().advance_ns(ct * 2);
    EXPECT_EQ(in(Uart::RBR), 'a');
    m().advance_ns(4 * ct - 1000);
    EXPECT_EQ(in(Uart::IIR), 0xC1);
    m().advance_ns(ct + 2000);
    EXPECT_EQ(in(Uart::IIR), 0xCC);
    EXPECT_EQ(in(Uart::RBR), 'b');
    // An empty FIFO has no time-out, however long it stays empty.
    m().advance_ns(20 * ct);
    EXPECT_EQ(in(Uart::IIR), 0xC1);
}

TEST_F(UartTest, InterruptIdentificationPriorities) {
    start(UartKind::Ns16450);
    out(Uart::IER, 0x0F);
    // Transmitter empty is pending from the enable.
    EXPECT_EQ(in(Uart::IIR), 0x02);
    // Shown once, and then cleared by that read.
    EXPECT_EQ(in(Uart::IIR), 0x01);
    line_->set_inputs(pc::MSR_CTS);
    EXPECT_EQ(in(Uart::IIR), 0x00);
    out(Uart::IER, 0x00);
    out(Uart::IER, 0x0F);  // enabling THRE again raises it again
    EXPECT_EQ(in(Uart::IIR), 0x02);
    out(Uart::IER, 0x0D);
    out(Uart::IER, 0x0F);
    line_->send("z");
    EXPECT_EQ(in(Uart::IIR), 0x04);
    line_->send_break();  // no room: flagged as a line status cause
    EXPECT_EQ(in(Uart::IIR), 0x06);
    EXPECT_EQ(in(Uart::LSR)&Uart::LSR_BI, Uart::LSR_BI);
    EXPECT_EQ(in(Uart::IIR), 0x04);
    EXPECT_EQ(in(Uart::RBR), 'z');
    // A read of IIR that shows another cause leaves THRE pending.
    EXPECT_EQ(in(Uart::IIR), 0x02);
    EXPECT_EQ(in(Uart::MSR), pc::MSR_CTS | Uart::MSR_DCTS);
    EXPECT_EQ(in(Uart::IIR), 0x01);
    out(Uart::THR, 'q');
    EXPECT_EQ(in(Uart::IIR), 0x02);  // moved on to the shifter: THR empty again
}

TEST_F(UartTest, ModemStatusDeltas) {
    start();
    struct Step {
        uint8_t inputs;
        uint8_t msr;
    };
    for (Step s :
         {Step{pc::MSR_CTS, 0x11}, Step{pc::MSR_CTS | pc::MSR_DSR, 0x32},
          Step{pc::MSR_CTS | pc::MSR_DSR | pc::MSR_RI, 0x70}, Step{pc::MSR_CTS | pc::MSR_DSR, 0x34},
          Step{pc::MSR_DCD, 0x8B}, Step{pc::MSR_DCD, 0x80}}) {
        line_->set_inputs(s.inputs);
        EXPECT_EQ(in(Uart::MSR), s.msr) << "inputs " << int(s.inputs);
    }
}

TEST_F(UartTest, LoopBackTurnsTheWireInward) {
    start();
    line_->set_inputs(pc::MSR_CTS | pc::MSR_DCD);
    in(Uart::MSR);
    out(Uart::MCR, 0x03);
    EXPECT_EQ(line_->outputs(), pc::MCR_DTR | pc::MCR_RTS);
    out(Uart::MCR, 0x10 | 0x0A);  // loop, RTS, OUT2
    EXPECT_EQ(line_->outputs(), 0);
    EXPECT_EQ(in(Uart::MSR), pc::MSR_CTS | pc::MSR_DCD);
    out(Uart::MCR, 0x10 | 0x05);  // loop, DTR, OUT1
    EXPECT_EQ(in(Uart::MSR), pc::MSR_DSR | pc::MSR_RI | 0x0B);
    out(Uart::THR, 'L');
    line_->send("W");
    EXPECT_EQ(read_all(), "L");
    EXPECT_EQ(line_->sent(), "");
    out(Uart::MCR, 0x00);
    // The wire's byte waited for the loop to open.
    EXPECT_EQ(read_all(), "W");
    EXPECT_EQ(in(Uart::MSR)&0xF0, pc::MSR_CTS | pc::MSR_DCD);
}

TEST_F(UartTest, InterruptReachesThePicOnlyThroughOut2) {
    start(UartKind::Ns16450);
    out(Uart::IER, Uart::IER_RDA);
    line_->send("a");
    EXPECT_FALSE(irq_requested(4));
    out(Uart::MCR, Uart::MCR_OUT2);
    EXPECT_TRUE(irq_requested(4));
    in(Uart::RBR);
    // In loop-back the OUT2 pin is inactive, so the card's gate is shut.
    out(Uart::MCR, Uart::MCR_OUT2 | Uart::MCR_LOOP);
    out(Uart::IER, Uart::IER_RDA | Uart::IER_THRE);
    {
        std::lock_guard lock(m().io().device_mutex());
        EXPECT_FALSE(m().com_ports().uart(0)->pins().out2);
        EXPECT_TRUE(m().com_ports().uart(0)->pins().intr);
    }
}

TEST_F(UartTest, TwoPortsOnOneLineAreWiredOr) {
    pc::MachineConfig c = testsupport::stepped_config();
    c.com[1].line = line_;
    c.com[2].line = line2_;
    c.com[2].irq = 3;
    boot(c);
    m().cpu().int_disable();
    m().io().out8(0x21, 0xF0);  // unmask IRQ 3
    for (uint16_t base : {0x2F8, 0x3E8}) {
        out(Uart::IER, Uart::IER_RDA, base);
        out(Uart::MCR, Uart::MCR_OUT2, base);
    }
    line_->send("1");
    line2_->send("2");
    EXPECT_TRUE(irq_requested(3));
    // Edge-triggered: take the request, then see that COM3 still holds the
    // line after COM2 lets go.
    {
        std::lock_guard lock(m().io().device_mutex());
        EXPECT_EQ(m().pic().acknowledge(), 0x0B);
    }
    in(Uart::RBR, 0x2F8);
    m().io().out8(0x20, 0x20);
    EXPECT_TRUE(irq_requested(3));
    in(Uart::RBR, 0x3E8);
    {
        std::lock_guard lock(m().io().device_mutex());
        EXPECT_EQ(m().pic().acknowledge(), 0x0B);
    }
    m().io().out8(0x20, 0x20);
    EXPECT_FALSE(irq_requested(3));
}

TEST_F(UartTest, BreakBothWays) {
    start();
    out(Uart::LCR, 0x43);
    EXPECT_TRUE(line_->breaking());
    out(Uart::LCR, 0x03);
    EXPECT_FALSE(line_->breaking());
    EXPECT_EQ(line_->break_changes(), 2);
    out(Uart::FCR, 0x01);
    line_->send("a");
    line_->send_break();
    EXPECT_EQ(in(Uart::LSR)&0x9F, 0x81);  // data, an error in the FIFO, not yet at the top
    EXPECT_EQ(in(Uart::RBR), 'a');
    EXPECT_EQ(in(Uart::LSR)&0x9F, 0x91);  // the break character is at the top now
    EXPECT_EQ(in(Uart::RBR), 0);
    EXPECT_EQ(in(Uart::LSR)&0x9F, 0x00);
}

TEST_F(UartTest, FifoControlClearsAndSwitches) {
    start();
    out(Uart::FCR, 0x01);
    line_->send("abcdef");
    out(Uart::FCR, 0x03);  // clear the receive FIFO: the line fills it again
    EXPECT_EQ(read_all(), "");
    line_->send("gh");
    out(Uart::FCR, 0x00);  // FIFO off: emptied; one byte at a time from here
    line_->send("ij");
    EXPECT_EQ(in(Uart::IIR), 0x01);
    EXPECT_EQ(read_all(), "ij");
}

TEST_F(UartTest, PacedLineOverrunsWhenNotRead) {
    start(UartKind::Ns16450, true);
    set_divisor(12);
    line_->send("abc");
    m().advance_ns(char_time() + 1000);
    EXPECT_EQ(in(Uart::LSR)&0x03, 0x01);
    m().advance_ns(2 * char_time() + 1000);
    // 'b' and then 'c' overwrote RBR.
    EXPECT_EQ(in(Uart::LSR)&0x03, 0x03);
    EXPECT_EQ(in(Uart::RBR), 'c');
    EXPECT_EQ(line_->pending_input(), 0u);
}

TEST_F(UartTest, PacedTransmitTakesOneCharacterTimePerByte) {
    start(UartKind::Ns16550A, true);
    set_divisor(12);  // 9600 8N1: 10 bits, 1.0417 ms
    EXPECT_EQ(char_time(), 1'041'666);
    out(Uart::FCR, 0x07);
    for (char ch : std::string("hello")) out(Uart::THR, uint8_t(ch));
    m().advance_ns(2 * char_time() + 1000);
    EXPECT_EQ(line_->sent(), "he");
    EXPECT_EQ(in(Uart::LSR)&0x60, 0x00);
    m().advance_ns(3 * char_time());
    EXPECT_EQ(line_->sent(), "hello");
    EXPECT_EQ(in(Uart::LSR)&0x60, 0x60);
}

// A host that runs the model late does not slow the line: what the FIFO
// holds goes out as if the host had been on time, and after the line has
// been idle a byte takes a whole character time from its write again.
TEST_F(UartTest, PacedTransmitFifoCarriesTheLineThroughAHostStall) {
    struct Case {
        int stall_chars;
        size_t sent_by_the_stall_end;
    };
    // The stall comes half a character after the FIFO was filled.
    for (Case k : {Case{5, 5}, Case{30, 16}}) {
        line_ = std::make_shared<ScriptedLine>();
        start(UartKind::Ns16550A, true);
        set_divisor(12);
        out(Uart::FCR, 0x07);
        const int64_t c = char_time();
        const int64_t t0 = m().loop().now_ns();
        const std::string data = "0123456789abcdef";
        for (char ch : data) out(Uart::THR, uint8_t(ch));
        m().advance_ns(c / 2);
        m().loop().stall(k.stall_chars * c);
        m().advance_ns(0);
        EXPECT_EQ(line_->sent(), data.substr(0, k.sent_by_the_stall_end)) << k.stall_chars;
        m().advance_ns(std::max<int64_t>(0, t0 + 16 * c + 1000 - m().loop().now_ns()));
        EXPECT_EQ(line_->sent(), data) << k.stall_chars;
        m().advance_ns(40 * c);
        out(Uart::THR, 'z');
        m().advance_ns(c - 1000);
        EXPECT_EQ(line_->sent(), data) << k.stall_chars;
        m().advance_ns(2000);
        EXPECT_EQ(line_->sent(), data + "z") << k.stall_chars;
        TearDown();
    }
}

// A driver that writes a byte for each THRE keeps one byte behind the
// shifter. When a stall let the shifter run dry before the driver's late
// write, the byte is timed from where the line stood, not from the write.
TEST_F(UartTest, PacedTransmitMakesUpAStallForADriverThatWritesOnThre) {
    start(UartKind::Ns16550A, true);
    set_divisor(12);
    out(Uart::FCR, 0x07);
    const int64_t c = char_time();
    const int64_t t0 = m().loop().now_ns();
    const std::string data = "abcdefghij";
    size_t next = 0;
    auto driver = [&] {
        while (next < data.size() && (in(Uart::LSR)&Uart::LSR_THRE))
            out(Uart::THR, uint8_t(data[next++]));
    };
    driver();
    m().advance_ns(c / 2);
    m().loop().stall(3 * c);
    m().advance_ns(0);
    while (m().loop().now_ns() < t0 + 10 * c + 1000) {
        driver();
        m().advance_ns(c / 8);
    }
    EXPECT_EQ(line_->sent(), data);
}

// A late host does not slow the receiver either, as far as its FIFO has
// room: what arrived during the stall lands at once, and the stall itself
// never overruns the FIFO or the holding register.
TEST_F(UartTest, PacedReceiverMakesUpAStallAsFarAsItHasRoom) {
    struct Case {
        UartKind kind;
        int unread_chars;  // received before the stall
        int stall_chars;
        size_t held;  // after the stall
    };
    for (Case k : {Case{UartKind::Ns16550A, 0, 8, 8}, Case{UartKind::Ns16550A, 12, 10, 16},
                   Case{UartKind::Ns16450, 0, 5, 1}}) {
        line_ = std::make_shared<ScriptedLine>();
        start(k.kind, true);
        set_divisor(12);
        out(Uart::FCR, 0xC7);
        const int64_t c = char_time();
        const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
        line_->send(data);
        m().advance_ns(k.unread_chars * c + c / 2);
        m().loop().stall(k.stall_chars * c);
        m().advance_ns(0);
        EXPECT_EQ(in(Uart::LSR)&Uart::LSR_OE, 0) << k.unread_chars << " " << k.stall_chars;
        EXPECT_EQ(read_all(), data.substr(0, k.held)) << k.unread_chars << " " << k.stall_chars;
        TearDown();
    }
}

TEST_F(UartTest, NoCableSendsIntoNothing) {
    pc::MachineConfig c = testsupport::stepped_config();
    boot(c);
    m().io().out8(0x3F8, 'x');
    EXPECT_EQ(m().io().in8(0x3F8 + Uart::LSR), 0x60);
    EXPECT_EQ(m().io().in8(0x3F8 + Uart::MSR), 0x00);
}

}  // namespace
