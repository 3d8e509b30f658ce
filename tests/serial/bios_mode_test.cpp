// BIOS-mode ports: every operation goes through interrupt 14h. A recording
// int 14h stands in for the BIOS here, so the tests can see the register
// values the driver hands it.
#include <gtest/gtest.h>

#include <vector>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "serial/com_open.h"
#include "serial/driver.h"
#include "serial/irq_slots.h"
#include "support/machine_fixture.h"

namespace {

using namespace serial;
using runtime::Value;

class BiosModeTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        boot();
        m().place_service(0x14, m().rom_allocate(), [this](pc::Regs& r) { serve(r); });
    }

    // Records the registers as they arrive, before any answer is written into them, so calls holds
    // the driver's requests and not the replies.
    void serve(pc::Regs& r) {
        calls.push_back(r);
        switch (r.ah()) {
            case 0x01:
                // Bit 7 of AH reports a send that timed out. 60h is the ordinary line status with
                // an empty transmitter.
                r.set_ah(send_timeout ? 0x80 : 0x60);
                break;
            case 0x02:
                // Each read takes one byte off the front, and an empty list answers 0 instead of
                // waiting as a real BIOS may.
                r.set_al(incoming.empty() ? 0 : incoming.front());
                if (!incoming.empty()) incoming.erase(incoming.begin());
                r.set_ah(0x60);
                break;
            case 0x03:
                // Bit 0 says that a byte is waiting, and it follows the incoming list without
                // taking anything from it.
                r.set_ah(uint8_t(0x60 | (incoming.empty() ? 0 : 0x01)));
                break;
            case 0x05:
                // Function 05h works on the modem control register: AL 0 reads it into BL and AL 1
                // writes it from BL.
                if (r.al() == 0x00) r.set_bl(mcr);
                if (r.al() == 0x01) mcr = r.bl();
                break;
            default:
                break;
        }
    }

    PortControlBlock* open_bios(uint16_t port = 0) {
        // Starts at 1, so that the check for 0 proves that com_open wrote a status.
        int16_t status = 1;
        PortControlBlock* b = com_open(port, 4000, 4000, OPT_BIOS, &status);
        EXPECT_EQ(status, 0);
        // Drops the calls made by the open, so a test counts only its own.
        calls.clear();
        return b;
    }

    std::vector<pc::Regs> calls;
    std::vector<uint8_t> incoming;
    uint8_t mcr = 0;
    bool send_timeout = false;
};

TEST_F(BiosModeTest, OpenTouchesNoVectorMaskOrSlotAndRaisesDtrRtsThroughTheBios) {
    // The whole vector table is copied before the open and compared after it, which catches a hook
    // on any interrupt and not just on the serial lines.
    std::vector<pc::FarPtr> vectors;
    for (int v = 0; v < 256; ++v) vectors.push_back(m().cpu().vector(uint8_t(v)));
    m().io().set_trace(true);
    int16_t status = 1;
    PortControlBlock* b = com_open(0, 4000, 4000, OPT_BIOS, &status);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(m().io().take_trace().empty()) << "no register, controller or mask access";
    for (int v = 0; v < 256; ++v) EXPECT_EQ(m().cpu().vector(uint8_t(v)), vectors[size_t(v)]);
    for (int k = 0; k < kIrqSlots; ++k) EXPECT_EQ(irq_slot(k).head, nullptr);
    // A BIOS port has no register address, and io_base carries the line speed instead: 2400 after
    // the open, 9600 once com_set_line has set that.
    EXPECT_EQ(b->io_base, 2400);
    EXPECT_TRUE(b->has_flags(PF_BIOS));
    EXPECT_EQ(mcr, 0x03);
    for (const pc::Regs& r : calls) EXPECT_EQ(r.dx, 0) << "DX is the BIOS port number";

    calls.clear();
    // The register was 03h. DTR, bit 0, goes off, while RTS, bit 1, is named both ways and stays
    // on, which leaves 02h.
    com_close(b, CLOSE_DTR_OFF | CLOSE_RTS_OFF | CLOSE_RTS_ON);
    EXPECT_EQ(mcr, 0x02) << "ON wins where both name a line";
}

TEST_F(BiosModeTest, LineSettingsChooseStandardOrExtendedInitialisation) {
    PortControlBlock* b = open_bios(1);
    EXPECT_EQ(com_set_line(*b, 9600, 0, 8, 1), 0);
    ASSERT_EQ(calls.size(), 1u);
    // The standard call packs everything into AL: E0h for 9600 plus 03h for 8 data bits, with no
    // parity and one stop bit adding nothing.
    EXPECT_EQ(calls[0].ax, 0x00E3);
    EXPECT_EQ(calls[0].dx, 1);
    EXPECT_EQ(b->io_base, 9600);

    calls.clear();
    // 19200 has no code in the standard call, so the extended one is used: speed code 8 in CL and
    // data bits less 5 in CH, here 3.
    EXPECT_EQ(com_set_line(*b, 19200, 0, 8, 1), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ah(), 0x04);
    EXPECT_EQ(calls[0].al(), 0);
    EXPECT_EQ(calls[0].cl(), 8);
    EXPECT_EQ(calls[0].ch(), 3);
    EXPECT_EQ(calls[0].bl(), 0);
    EXPECT_EQ(calls[0].bh(), 0);

    struct Case {
        uint32_t speed;
        uint16_t parity, data, stop;
        uint16_t ax;  // standard init; 0 where extended
        uint16_t bx, cx;
    };
    // The extended rows pack parity and stop bits in BX, data bits and speed in CX. For 1200 with
    // mark parity and 7 bits, BH is 3 and BL 0, CH is 7 - 5 = 2 and CL is 4.
    const Case cases[] = {
        {2400, 0x18, 7, 2, 0x00BE, 0, 0},       // A0 + 18 + 04 + 02
        {300, 0x08, 8, 1, 0x004B, 0, 0},        // 40 + 08 + 03
        {1200, 0x28, 7, 1, 0, 0x0300, 0x0204},  // mark parity: extended
        {4800, 0x38, 8, 2, 0, 0x0401, 0x0306},  // space parity, 2 stop bits
        {110, 0x00, 5, 1, 0, 0x0000, 0x0000},   // 5 data bits
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(com_set_line(*b, c.speed, c.parity, c.data, c.stop), 0) << c.speed;
        ASSERT_EQ(calls.size(), 1u);
        if (c.ax) {
            EXPECT_EQ(calls[0].ax, c.ax) << c.speed;
        } else {
            EXPECT_EQ(calls[0].ah(), 0x04) << c.speed;
            EXPECT_EQ(calls[0].bx, c.bx) << c.speed;
            EXPECT_EQ(calls[0].cx, c.cx) << c.speed;
        }
    }

    calls.clear();
    // These speeds fit neither call. 1800 and 50 lie inside the covered range but have no code, so
    // a check of the limits alone would let them through.
    for (uint32_t speed : {38400u, 57600u, 115200u, 1800u, 50u})
        EXPECT_EQ(com_set_line(*b, speed, 0, 8, 1), codes::PXCINVALIDPARAMETER) << speed;
    EXPECT_EQ(com_set_line(*b, 2400, 0x10, 6, 1), codes::PXCINVALIDPARAMETER) << "bad parity";
    EXPECT_TRUE(calls.empty()) << "nothing reaches the BIOS then";
    // A speed cannot be set by itself here, since the BIOS calls set the whole line at once.
    EXPECT_EQ(com_set_speed(*b, 9600), codes::PXCFEATURENOTAVAILABLE);
    com_close(b, 0);
}

TEST_F(BiosModeTest, TransmitReceiveAndTheCallsThatDoNothing) {
    PortControlBlock* b = open_bios();
    EXPECT_EQ(com_put_char(*b, 'A'), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 0x0141);
    // A timeout is reported to the caller as a full queue, the same code a buffered port would
    // give.
    send_timeout = true;
    EXPECT_EQ(com_put_char(*b, 'B'), codes::PXCQUEUEISFULL);

    EXPECT_EQ(com_rx_empty(*b), 1);
    EXPECT_EQ(com_get_char(*b), codes::PXCQUEUEISEMPTY);
    incoming = {0xC8, 'x', 'y'};
    EXPECT_EQ(com_rx_empty(*b), 0);
    // A byte above 7Fh must come back as a positive number, because negative results are error
    // codes.
    EXPECT_EQ(com_get_char(*b), 0xC8);
    // With no queue of its own to empty, the flush has to read the waiting bytes out of the BIOS
    // until none is left.
    com_flush_rx(*b);
    EXPECT_TRUE(incoming.empty());

    // None of the calls from here to the close may reach the BIOS. The flow control requests leave
    // flow at 0, and the getters return fixed answers instead of the real settings.
    calls.clear();
    EXPECT_EQ(flow_xon_xoff(*b, true), 0);
    flow_rts_cts(*b, true);
    flow_dtr_dsr(*b, true);
    flow_cd(*b, true);
    EXPECT_EQ(b->flow, 0);
    EXPECT_EQ(com_set_break(*b, true), 0);
    EXPECT_EQ(com_get_speed(*b), 0xFFFFFFFFu);
    EXPECT_EQ(com_get_parity(*b), 0);
    EXPECT_EQ(com_get_data_bits(*b), 7);
    EXPECT_EQ(com_kick_tx(*b), 0);
    EXPECT_TRUE(calls.empty());
    com_close(b, 0);
}

TEST_F(BiosModeTest, PxFunctionsReachABiosPortThroughThePortTable) {
    EXPECT_EQ(api::call("PXOPENCOM", {Value::integer(2), Value::long_(4000), Value::long_(4000),
                                      Value::long_(OPT_BIOS)}),
              Value::integer(0));
    calls.clear();
    EXPECT_EQ(api::call("PXSETUART", {Value::integer(2), Value::long_(38400), Value::integer(0),
                                      Value::integer(8), Value::integer(1)}),
              Value::integer(codes::PXCINVALIDPARAMETER));
    EXPECT_EQ(api::call("PXTXSTRING", {Value::integer(2), Value::string("AT\r")}), Value::long_(3));
    // One call for each character of the string. The refused PXSETUART before it added none.
    EXPECT_EQ(calls.size(), 3u);
    // The application closes with its open option word: OPT_BIOS is CLOSE_DTR_OFF.
    EXPECT_EQ(api::call("PXCLOSECOM", {Value::integer(2), Value::long_(OPT_BIOS)}), Value());
    EXPECT_EQ(mcr, 0x02);
    // The port has left the table by now, so the call gives an empty value and not an error code.
    EXPECT_EQ(api::call("PXTXCHAR", {Value::integer(2), Value::integer('A')}), Value());
}

}  // namespace
