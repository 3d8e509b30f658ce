/*
 * Tests the AST and DigiBoard drivers, in which several ports share one interrupt line through a
 * slot and a board record. A test opens ports, sends bytes on their scripted lines and then checks
 * the traced port accesses, the slot and record contents and the received data. Closing is part of
 * most tests, since the last close of a slot has to give back the vector, the mask and the memory.
 * Where a test calls a service routine itself, it holds interrupts off, so that the machine does
 * not serve the port first.
 */
#include <gtest/gtest.h>

#include "api/registry.h"
#include "board_fixture.h"
#include "codes/result_codes.h"
#include "pc/bda.h"
#include "runtime/memory_manager.h"
#include "serial/ast.h"
#include "serial/com_open.h"
#include "serial/digi.h"
#include "serial/interrupts.h"
#include "serial/resident.h"
#include "serial/uart_regs.h"

namespace {

using namespace serial;
using pc::IoAccess;
using runtime::Value;
using Dir = pc::IoAccess::Dir;

class BoardDriverTest : public testsupport::BoardTest {};

TEST_F(BoardDriverTest, AstPortsOfOneBoardShareASlotAndTheStatusNamesThePortToServe) {
    start();
    m().io().set_trace(true);
    PortControlBlock* p0 = open(ast_open, 0);
    auto opening = m().io().take_trace();
    ASSERT_FALSE(at(opening, 0x2BF).empty());
    EXPECT_EQ(at(opening, 0x2BF).front(), (IoAccess{Dir::Out, 0x2BF, 0x80}))
        << "the first open selects the shared interrupt";
    PortControlBlock* p1 = open(ast_open, 1);
    ASSERT_EQ(p0->slot, p1->slot);
    const IrqSlot& slot = irq_slot(p0->slot);
    EXPECT_EQ(slot.count, 2);
    EXPECT_EQ(slot.irq, 3);
    EXPECT_EQ(slot.service, &ast_service);
    EXPECT_EQ(m().cpu().vector(0x0B), slot.stub);
    const BoardRecord& r = record(*p0);
    EXPECT_EQ(&r, &record(*p1));
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.status_port, 0x2BF);
    // For an AST board aux is the port that re-arms the shared interrupt, 2F0h plus the line
    // number. DigiBoard records keep a status mask in the same field.
    EXPECT_EQ(r.aux, 0x2F3);
    EXPECT_EQ(r.ports[0], p0);
    EXPECT_EQ(r.ports[1], p1);
    EXPECT_EQ(m().io().in8(uint16_t(p1->io_base + uart::MCR)), 0x03)
        << "DTR and RTS; OUT1 and OUT2 off";

    m().io().set_trace(true);
    ast_line(1).send("x");
    settle();
    auto trace = m().io().take_trace();
    auto status = at(trace, 0x2BF);
    ASSERT_GE(status.size(), 2u);
    // A clear bit marks a port that wants service, so 0Dh, binary 1101, names port 1 and 0Fh names
    // none.
    EXPECT_EQ(status[0], (IoAccess{Dir::In, 0x2BF, 0x0D})) << "bit 1 clear: port 1";
    EXPECT_EQ(status.back(), (IoAccess{Dir::In, 0x2BF, 0x0F})) << "then nobody";
    // After the service the board is re-armed, then the interrupt ends.
    auto rearm = std::find(trace.begin(), trace.end(), IoAccess{Dir::Out, 0x2F3, 0x00});
    ASSERT_NE(rearm, trace.end());
    // The search starts at the re-arm and not at the beginning, which is what proves the order of
    // the two writes.
    auto eoi = std::find(rearm, trace.end(), IoAccess{Dir::Out, 0x20, 0x20});
    EXPECT_NE(eoi, trace.end());
    // Shifting by 3 drops the register number, so this matches any of the eight registers of port
    // 0's UART.
    EXPECT_TRUE(std::none_of(trace.begin(), rearm, [&](const IoAccess& a) {
        return a.port >> 3 == p0->io_base >> 3;
    })) << "port 0 is not looked at";
    EXPECT_EQ(com_get_char(*p1), 'x');
    EXPECT_TRUE(p0->rx_queue.empty());
    expect_working(ast_line(0), *p0);
    expect_working(ast_line(1), *p1);
    ast_close(p0, 0);
    ast_close(p1, 0);
}

TEST_F(BoardDriverTest, AstPortFourIsOnTheSecondBoardInASlotOfItsOwn) {
    start();
    PortControlBlock* p0 = open(ast_open, 0);
    PortControlBlock* p4 = open(ast_open, 4);
    EXPECT_NE(p0->slot, p4->slot);
    // Four ports fit on a board, so port 4 is position 0 of the second one, with its own address,
    // line and status port.
    EXPECT_EQ(p4->io_base, 0x1A0);
    EXPECT_EQ(p4->irq, 4);
    EXPECT_EQ(record(*p4).status_port, 0x1BF);
    EXPECT_EQ(record(*p4).aux, 0x2F4);
    EXPECT_EQ(record(*p4).ports[0], p4);
    EXPECT_EQ(m().cpu().vector(0x0C), irq_slot(p4->slot).stub);

    m().io().set_trace(true);
    ast_line(4).send("y");
    settle();
    auto trace = m().io().take_trace();
    EXPECT_EQ(at(trace, 0x1BF).front(), (IoAccess{Dir::In, 0x1BF, 0x0E}));
    // Comparing the whole list shows that one interrupt writes the re-arm port exactly once.
    EXPECT_EQ(at(trace, 0x2F4), (std::vector<IoAccess>{{Dir::Out, 0x2F4, 0x00}}));
    EXPECT_TRUE(at(trace, 0x2BF).empty()) << "the first board's slot is not entered";
    EXPECT_EQ(com_get_char(*p4), 'y');
    expect_working(ast_line(0), *p0);
    ast_close(p4, 0);
    ast_close(p0, 0);
}

TEST_F(BoardDriverTest, PortRangesOfTheBoardOpens) {
    start();
    auto open_call = [](const char* fn, int port) {
        return api::call(fn, {Value::integer(int16_t(port)), Value::integer(4000),
                              Value::integer(4000), Value::integer(0)});
    };
    EXPECT_EQ(open_call("PXOPENAST", 8).as_long(), codes::PXCINVALIDPORT);
    // Function names are found whatever their case, and a negative port is refused like one that
    // is too high.
    EXPECT_EQ(open_call("PXOpenAST", -496).as_long(), codes::PXCINVALIDPORT);
    EXPECT_EQ(open_call("PXOPENDIG", 32).as_long(), codes::PXCINVALIDPORT);
    EXPECT_EQ(open_call("PXOPENDIG", 31).as_long(), codes::PXCSUCCESSFUL);
    EXPECT_EQ(api::port_table().lookup(31)->io_base, 0x268);
    EXPECT_TRUE(open_call("PXOPENDIG", 31).is_nil()) << "open already";
    // Port 31 lies beyond the eight AST ports, yet the answer is empty and not PXCINVALIDPORT. The
    // port table is therefore asked before the range is checked.
    EXPECT_TRUE(open_call("PXOPENAST", 31).is_nil()) << "one port table for every kind";
    EXPECT_EQ(open_call("PXOPENAST", 0).as_long(), codes::PXCSUCCESSFUL);
    auto close_call = [](const char* fn, int port) {
        return api::call(fn, {Value::integer(int16_t(port)), Value::integer(0)});
    };
    EXPECT_TRUE(close_call("PXCLOSEDIG", 31).is_nil());
    EXPECT_TRUE(close_call("PXCloseAST", 0).is_nil());
    EXPECT_EQ(api::port_table().lookup(31), nullptr);
    EXPECT_EQ(api::port_table().lookup(0), nullptr);
    EXPECT_TRUE(close_call("PXCLOSEDIG", 31).is_nil()) << "closing twice is harmless";
    EXPECT_TRUE(close_call("PXCLOSEAST", -496).is_nil());
}

TEST_F(BoardDriverTest, DigiPort17OnIsaIsPosition1OfTheSecondBoard) {
    start();
    PortControlBlock* b = open(digi_open, 17);
    // Ports are grouped by 16 here: 17 - 16 = 1 gives the position that indexes the record's
    // ports.
    EXPECT_EQ(b->io_base, 0x190);
    EXPECT_EQ(b->irq, 4);
    const BoardRecord& r = record(*b);
    EXPECT_EQ(r.status_port, 0x140);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.aux, 0x07);
    EXPECT_EQ(r.ports[1], b);
    EXPECT_EQ(irq_slot(b->slot).service, &digi_isa_service);
    EXPECT_EQ(m().io().in8(uint16_t(b->io_base + uart::MCR)), 0x0B) << "OUT2, DTR and RTS";

    m().io().set_trace(true);
    digi_line(17).send("z");
    settle();
    // Here the status is the position itself as a number, unlike the AST's one bit for each port.
    EXPECT_EQ(at(m().io().take_trace(), 0x140).front(), (IoAccess{Dir::In, 0x140, 0x01}));
    EXPECT_EQ(com_get_char(*b), 'z');
    expect_working(digi_line(17), *b);
    digi_close(b, 0);
}

TEST_F(BoardDriverTest, IsaStatusMaskWidensWithTheEighthPortOrAnUpperPosition) {
    start();
    std::vector<PortControlBlock*> open_ports;
    for (uint16_t p = 0; p < 7; ++p) open_ports.push_back(open(digi_open, p));
    // Seven ports need only three status bits. With this mask an idle board's FFh also reads as 7,
    // which is harmless only while position 7 has no port.
    EXPECT_EQ(record(*open_ports[0]).aux, 0x07);
    open_ports.push_back(open(digi_open, 7));
    // With position 7 open, 07h must mean that port and not an idle board. Through 1Fh an idle FFh
    // reads as 1Fh, which is no position.
    EXPECT_EQ(record(*open_ports[0]).aux, 0x1F);
    digi_close(open_ports.back(), 0);
    open_ports.pop_back();
    EXPECT_EQ(record(*open_ports[0]).aux, 0x1F) << "a close does not narrow it";
    for (PortControlBlock* b : open_ports) expect_working(digi_line(b->port), *b);
    for (PortControlBlock* b : open_ports) digi_close(b, 0);

    // Position 9 alone: a 16-port board, whose status gives all four bits.
    PortControlBlock* b = open(digi_open, 25);
    // Position 9 through 07h would read as 1, a position with no open port.
    ASSERT_EQ(record(*b).aux, 0x1F) << "through the narrow mask nobody would serve it";
    expect_working(digi_line(25), *b);
    digi_close(b, 0);
}

TEST_F(BoardDriverTest, IsaServiceTakesOnePortPerInterrupt) {
    start();
    PortControlBlock* p2 = open(digi_open, 2);
    PortControlBlock* p5 = open(digi_open, 5);
    {
        // Keeps the machine from entering the service by itself, so the direct calls below find
        // both bytes still waiting.
        InterruptsOff off;
        digi_line(2).send("a");
        digi_line(5).send("b");
        m().advance_ns(0);
        // Both ports share this record. The result is 1 when a port was served and 0 when none
        // asked for it.
        EXPECT_EQ(digi_isa_service(&record(*p2)), 1);
        EXPECT_EQ(com_get_char(*p2), 'a');
        EXPECT_TRUE(p5->rx_queue.empty()) << "the next interrupt serves port 5";
        EXPECT_EQ(digi_isa_service(&record(*p2)), 1);
        EXPECT_EQ(com_get_char(*p5), 'b');
        EXPECT_EQ(digi_isa_service(&record(*p2)), 0) << "status FFh";
    }
    digi_close(p2, 0);
    digi_close(p5, 0);
}

// One kind of Micro Channel adapter, with what its second adapter must be given: address, status
// port, line and the service routine for its number of ports.
struct AdapterCase {
    pc::DigiAdapterConfig adapter;
    uint16_t port;  // a port on the second adapter
    uint16_t base, status_port, irq;
    SlotService service;
};

class McaAdapterTest : public BoardDriverTest, public ::testing::WithParamInterface<AdapterCase> {};

TEST_F(BoardDriverTest, Adapter6FE5WithPos2At25hIsFoundAtBB80OnLine5) {
    // The first value is the adapter's ID and the second its number of ports.
    start(pc::BusType::MicroChannel, {0x6FE5, 8});
    EXPECT_EQ(pos_read_id(0), 0x6FE5);
    EXPECT_EQ(pos_read(2, 0), 0x25);
    // An empty slot reads as FFFFh, which differs from the 0 that a machine without this bus
    // gives.
    EXPECT_EQ(pos_read_id(6), 0xFFFF) << "an empty slot";
    EXPECT_EQ(m().io().in8(0x96), 0x00) << "set-up ends after each read";

    PortControlBlock* b = open(digi_open, 3);
    const DigiTables& t = resident().digi;
    // The first DigiBoard open runs the scan and clears this flag. Opening port 3 alone fills the
    // entries of all eight ports.
    EXPECT_EQ(t.scan_pending, 0);
    for (int p = 0; p < 8; ++p) {
        // Each UART takes eight addresses, so port 3 is at BB80h + 18h = BB98h. The status port
        // follows the eighth UART, at BB80h + 40h.
        EXPECT_EQ(t.base[p], 0xBB80 + 8 * p) << p;
        EXPECT_EQ(t.irq[p], 5);
        EXPECT_EQ(t.status_port[p], 0xBBC0);
        EXPECT_EQ(t.index[p], p);
        EXPECT_EQ(t.id[p], 0x6FE5);
    }
    EXPECT_EQ(b->io_base, 0xBB98);
    EXPECT_TRUE(b->has_flags(PF_MCA));
    EXPECT_EQ(record(*b).status_port, 0xBBC0);
    EXPECT_EQ(irq_slot(b->slot).service, &digi_mca8_service);
    EXPECT_EQ(m().cpu().vector(0x0D), irq_slot(b->slot).stub);
    expect_working(digi_line(3), *b);
    digi_close(b, 0);
}

TEST_P(McaAdapterTest, AdaptersFillTheTablesInSlotOrder) {
    const AdapterCase& c = GetParam();
    // The port in the case is position 0 of the second adapter, so its number equals the number of
    // ports on the first.
    start(pc::BusType::MicroChannel, c.adapter);
    PortControlBlock* first = open(digi_open, 0);
    PortControlBlock* second = open(digi_open, c.port);
    EXPECT_EQ(second->io_base, c.base);
    EXPECT_EQ(second->irq, c.irq);
    EXPECT_NE(first->slot, second->slot);
    EXPECT_EQ(record(*second).status_port, c.status_port);
    EXPECT_EQ(record(*second).id, c.adapter.id);
    EXPECT_EQ(record(*second).ports[0], second);
    EXPECT_EQ(irq_slot(second->slot).service, c.service);
    expect_working(digi_line(0), *first);
    expect_working(digi_line(c.port), *second);
    digi_close(first, 0);
    digi_close(second, 0);
    // Seven adapters are passed over here. Only the four-port kind gets in, with port 28, because
    // 56 and 112 are beyond the 32 DigiBoard ports.
    if (7 * c.adapter.ports < 32) {
        EXPECT_EQ(open_fails(digi_open, uint16_t(7 * c.adapter.ports)), codes::PXCNOUARTPRESENT)
            << "past the adapters, the ISA place has no UART";
    }
}

// The status port lies 40h above the base for the 4-port and 8-port kinds and 80h above it for 16
// ports, which need 16 * 8 addresses.
INSTANTIATE_TEST_SUITE_P(
    Kinds, McaAdapterTest,
    ::testing::Values(AdapterCase{{0x6FE5, 8}, 8, 0xBC00, 0xBC40, 10, &digi_mca8_service},
                      AdapterCase{{0x6FE6, 4}, 4, 0xBC00, 0xBC40, 10, &digi_mca8_service},
                      AdapterCase{{0x6FE4, 16}, 16, 0xAB80, 0xAC00, 10, &digi_mca16_service}));

TEST_F(BoardDriverTest, ClosingTheLastPortOfASlotFreesItsRecordAndGivesBackTheVector) {
    start();
    // Taken before the first open, so the check at the end also covers the slot's record and not
    // just the ports' own blocks.
    const uint32_t in_use = runtime::heap().in_use();
    PortControlBlock* p1 = open(ast_open, 1);
    PortControlBlock* p2 = open(ast_open, 2);
    const int k = p1->slot;
    const pc::FarPtr stub = irq_slot(k).stub;
    BoardRecord& r = record(*p1);

    // While port 2 is open the line must stay hooked and unmasked. The close may only clear its
    // own place in the record and lower the count.
    ast_close(p1, 0);
    EXPECT_EQ(m().cpu().vector(0x0B), stub);
    EXPECT_FALSE(masked(3));
    EXPECT_EQ(irq_slot(k).count, 1);
    EXPECT_EQ(r.ports[1], nullptr);
    EXPECT_EQ(r.ports[2], p2);
    expect_working(ast_line(2), *p2);

    ast_close(p2, 0);
    // From here on r refers to freed memory, so the checks go through the slot, whose fields are
    // all cleared.
    EXPECT_EQ(m().cpu().vector(0x0B), pc::rom::kDefaultHandler);
    EXPECT_TRUE(masked(3)) << "masked before the first open, masked again";
    EXPECT_EQ(irq_slot(k).head, nullptr);
    EXPECT_EQ(irq_slot(k).service, nullptr);
    EXPECT_EQ(irq_slot(k).irq, 0);
    EXPECT_EQ(runtime::heap().in_use(), in_use) << "record, blocks and buffers are freed";
}

TEST_F(BoardDriverTest, AStuckStatusBitForAPositionWithNoPortEndsTheService) {
    struct Case {
        pc::BusType bus;
        Open open;
        int (*service)(void*);
        uint16_t status_port;
        uint16_t stuck_base;  // the UART of position 2, whose port is not open
        std::vector<std::shared_ptr<testsupport::ScriptedLine>>* lines;
    };
    // The two arrays differ in length and so in type. Copying the shared pointers lets one Case
    // field point to either set.
    std::vector<std::shared_ptr<testsupport::ScriptedLine>> ast(ast_lines_.begin(),
                                                                ast_lines_.end());
    std::vector<std::shared_ptr<testsupport::ScriptedLine>> digi(digi_lines_.begin(),
                                                                 digi_lines_.end());
    for (const Case& c :
         {Case{pc::BusType::Isa, ast_open, ast_service, 0x2BF, 0x2B0, &ast},
          Case{pc::BusType::MicroChannel, digi_open, digi_mca16_service, 0xBC00, 0xBB90, &digi}}) {
        start(c.bus, {0x6FE4, 16});
        PortControlBlock* b = open(c.open, 1);
        {
            InterruptsOff off;
            // Switches on the receive interrupt of position 2 by hand, with no port open there.
            // Its byte is never read, so its status stays raised however often the service runs.
            m().io().out8(uint16_t(c.stuck_base + uart::IER), uart::IER_RX_DATA);
            m().io().out8(uint16_t(c.stuck_base + uart::MCR), uart::MCR_OUT2);
            (*c.lines)[2]->send("!");
            (*c.lines)[1]->send("ok");
            m().advance_ns(0);
            m().io().set_trace(true);
            EXPECT_EQ(c.service(&record(*b)), 1);
            // A loop that ran until the status was idle would never end here. The count is one
            // read more than in the second call below, for the round that served port 1.
            EXPECT_EQ(at(m().io().take_trace(), c.status_port).size(), 3u)
                << "port 1, the stuck bit, and nothing else";
            EXPECT_EQ(com_get_char(*b), 'o');
            EXPECT_EQ(com_get_char(*b), 'k');
            m().io().set_trace(true);
            EXPECT_EQ(c.service(&record(*b)), 0) << "only the stuck bit is left";
            EXPECT_EQ(at(m().io().take_trace(), c.status_port).size(), 2u);
            // Quiets the UART before interrupts come back on at the end of the block. Otherwise
            // its request would still be there during expect_working.
            m().io().out8(uint16_t(c.stuck_base + uart::IER), 0);
        }
        expect_working(*(*c.lines)[1], *b);
        if (c.open == ast_open)
            ast_close(b, 0);
        else
            digi_close(b, 0);
        // The next round boots another machine with a different bus, so this one has to be shut
        // down first.
        m().shutdown();
    }
}

TEST_F(BoardDriverTest, ALineServesOneKindOfPortOnly) {
    start();
    struct Case {
        Open first, second;
        uint16_t first_port, second_port;
    };
    // COM2, AST port 0 and DigiBoard port 0 are all on line 3.
    for (const Case& c : {Case{com_open, ast_open, 1, 0}, Case{ast_open, com_open, 0, 1},
                          Case{ast_open, digi_open, 0, 0}, Case{digi_open, ast_open, 0, 0}}) {
        PortControlBlock* b = open(c.first, c.first_port);
        EXPECT_EQ(open_fails(c.second, c.second_port), codes::PXCNOINTAVAILABLE);
        // A count still at 1 shows that the refused open did not join the slot.
        EXPECT_EQ(irq_slot(b->slot).count, 1);
        if (c.first == com_open)
            com_close(b, 0);
        else if (c.first == ast_open)
            ast_close(b, 0);
        else
            digi_close(b, 0);
    }
}

TEST_F(BoardDriverTest, AFailedOpenFreesOnlyWhatItObtained) {
    start();
    PortControlBlock* p0 = open(ast_open, 0);
    const uint32_t in_use = runtime::heap().in_use();
    // A hundred bytes above the present use is too little for the 4000-byte buffers, so the opens
    // fail for want of memory partway through.
    runtime::heap().set_budget(in_use + 100);
    EXPECT_EQ(open_fails(ast_open, 1), codes::PXCNOMEMORY);
    EXPECT_EQ(open_fails(ast_open, 4), codes::PXCNOMEMORY) << "a new slot, with its record";
    EXPECT_EQ(runtime::heap().in_use(), in_use);
    EXPECT_EQ(irq_slot(p0->slot).count, 1);
    EXPECT_EQ(m().cpu().vector(0x0C), pc::rom::kDefaultHandler);
    runtime::heap().set_budget(1 << 20);
    EXPECT_EQ(open_fails(digi_open, 4), codes::PXCNOINTAVAILABLE);
    int16_t status = 0;
    EXPECT_EQ(ast_open(1, 0, 4000, 0, &status), nullptr);
    EXPECT_EQ(status, codes::PXCINVALIDPARAMETER);
    EXPECT_EQ(runtime::heap().in_use(), in_use);
    expect_working(ast_line(0), *p0);
    ast_close(p0, 0);
}

TEST_F(BoardDriverTest, BoardsThatAreNotFittedAnswerNothing) {
    // Boots the plain machine instead of calling start(), so no board is fitted although the
    // fixture has made its lines.
    boot();
    EXPECT_EQ(open_fails(ast_open, 0), codes::PXCNOUARTPRESENT);
    EXPECT_EQ(open_fails(digi_open, 0), codes::PXCNOUARTPRESENT);
    EXPECT_EQ(pos_read(2, 0), 0) << "no POS service on an ISA machine";
    EXPECT_EQ(pos_read_id(0), 0);
    // The failed DigiBoard open did not use up the scan, since on this bus it is not run at all.
    EXPECT_EQ(resident().digi.scan_pending, 1) << "the scan is for Micro Channel machines";
}

}  // namespace
