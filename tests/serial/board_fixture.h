// A stepped machine with every AST and DigiBoard port fitted, each on a
// scripted line, for the board driver's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "serial/board_record.h"
#include "serial/driver.h"
#include "serial/irq_slots.h"
#include "support/machine_fixture.h"
#include "support/scripted_line.h"

namespace testsupport {

// Holds one scripted line for each board port and a set of helpers that open ports, move bytes and
// read the interrupt state. A test calls start() for the fitted machine, or boot() for one without
// boards.
class BoardTest : public MachineTest {
  protected:
    using Open = serial::PortControlBlock* (*)(uint16_t, uint32_t, uint32_t, uint16_t, int16_t*);

    // The lines are shared with the machine configuration, so they outlast a machine that is shut
    // down and can be fitted to the next one.
    BoardTest() {
        for (auto& l : ast_lines_) l = std::make_shared<ScriptedLine>();
        for (auto& l : digi_lines_) l = std::make_shared<ScriptedLine>();
    }

    // Nothing is opened here, and the adapter kind matters only on a Micro Channel bus.
    void start(pc::BusType bus = pc::BusType::Isa, pc::DigiAdapterConfig adapter = {}) {
        pc::MachineConfig c = stepped_config();
        c.bus = bus;
        c.boards.digi_adapter = adapter;
        for (size_t i = 0; i < ast_lines_.size(); ++i) c.boards.ast[i] = {true, ast_lines_[i]};
        for (size_t i = 0; i < digi_lines_.size(); ++i) c.boards.digi[i] = {true, digi_lines_[i]};
        boot(c);
    }

    serial::PortControlBlock* open(Open fn, uint16_t port) {
        int16_t status = 1;
        serial::PortControlBlock* b = fn(port, 4000, 4000, 0, &status);
        EXPECT_NE(b, nullptr) << "port " << port << " status " << status;
        return b;
    }
    // Returns the status for the caller to compare. It starts at 0, so an open that fails without
    // writing a code cannot match an error.
    int16_t open_fails(Open fn, uint16_t port) {
        int16_t status = 0;
        EXPECT_EQ(fn(port, 4000, 4000, 0, &status), nullptr) << "port " << port;
        return status;
    }

    // Only for ports opened through a board driver, as the cast does not check what the slot's
    // head points to. The reference ends with the last port of the slot, whose close frees the
    // record.
    static serial::BoardRecord& record(const serial::PortControlBlock& b) {
        return *static_cast<serial::BoardRecord*>(serial::irq_slot(b.slot).head);
    }

    // Handles what is due now without moving the clock.
    void settle() { m().advance_ns(0); }

    // A byte each way between the port and its line.
    void expect_working(ScriptedLine& line, serial::PortControlBlock& b) {
        // Throws away what the port sent earlier, so that the comparison below sees the one new
        // byte.
        line.take_sent();
        line.send("r");
        settle();
        EXPECT_EQ(serial::com_get_char(b), 'r') << "port " << b.port;
        EXPECT_EQ(serial::com_put_char(b, 't'), 0);
        settle();
        EXPECT_EQ(line.take_sent(), "t") << "port " << b.port;
    }

    bool masked(int line) { return m().io().in8(line < 8 ? 0x21 : 0xA1) & (1u << (line % 8)); }

    // The accesses of `trace` to `port`.
    static std::vector<pc::IoAccess> at(const std::vector<pc::IoAccess>& trace, uint16_t port) {
        std::vector<pc::IoAccess> out;
        for (const pc::IoAccess& a : trace)
            if (a.port == port) out.push_back(a);
        return out;
    }

    ScriptedLine& ast_line(int port) { return *ast_lines_[size_t(port)]; }
    ScriptedLine& digi_line(int port) { return *digi_lines_[size_t(port)]; }

    std::array<std::shared_ptr<ScriptedLine>, pc::kAstPorts> ast_lines_;
    std::array<std::shared_ptr<ScriptedLine>, pc::kDigiPorts> digi_lines_;
};

}  // namespace testsupport
