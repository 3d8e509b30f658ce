// The board types' open and close call texts reach the board drivers.
#include <gtest/gtest.h>

#include "api/port_table.h"
#include "app/state.h"
#include "serial/board_fixture.h"

namespace {

// Adds nothing to BoardTest, whose start() must run before a port is opened.
class BoardCallsTest : public testsupport::BoardTest {};

TEST_F(BoardCallsTest, EachBoardsCallTextsOpenAndCloseItsPort) {
    start();
    struct Case {
        int board, port;
        uint16_t base;
    };
    // Board 2 must open port 1 at 0x2A8, and board 3 port 9 at 0x150.
    for (const Case& c : {Case{2, 1, 0x2A8}, Case{3, 9, 0x150}}) {
        app::AppState s;
        s.nBoard = c.board;
        // The texts depend on nBoard, so it is set first; nPort comes later and is still picked up
        // by evaluate().
        s.set_board_calls();
        s.nPort = c.port;
        EXPECT_EQ(s.evaluate(s.cOpenCall).as_long(), 0) << s.cOpenCall;
        serial::PortControlBlock* b = api::port_table().lookup(int16_t(c.port));
        ASSERT_NE(b, nullptr) << s.cOpenCall;
        EXPECT_EQ(b->io_base, c.base);
        // A close yields nil where an open yields 0.
        EXPECT_TRUE(s.evaluate(s.cCloseCall).is_nil()) << s.cCloseCall;
        EXPECT_EQ(api::port_table().lookup(int16_t(c.port)), nullptr) << s.cCloseCall;
    }
}

}  // namespace
