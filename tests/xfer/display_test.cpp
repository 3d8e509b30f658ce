/*
 * Checks the two transfer displays by reading characters and attributes straight out of the
 * simulated video memory. Most tests fill a TransferRecord by hand and call the display with a
 * phase: 0 draws it, 1 refreshes the values, and 2 shows the end and restores what was underneath.
 * The rest run real transfers, with and without a display. Every test starts from a screen filled
 * with one known cell value, so a stray write or an incomplete restore shows up.
 */
#include "xfer/display.h"

#include <gtest/gtest.h>

#include <cstring>

#include "xfer/line_ops.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using xfer::TransferRecord;

class DisplayTest : public XferTest {
  protected:
    // The base set-up must come first, since it boots the machine whose video memory is filled
    // here. The box is 41 columns wide, so column 39 puts its right edge in column 79, the last
    // one.
    void SetUp() override {
        XferTest::SetUp();
        term::scr_set_mode(3);
        term::scr_video_segment();
        // A screen to come back to: '.' everywhere in attribute 07h.
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) cell(row, col, 0x072E);
        r_ = TransferRecord{};
        r_.protocol = xfer::PROTO_XMODEM;
        r_.direction = xfer::DIR_SEND;
        r_.block_size = 128;
        r_.check = xfer::CHECK_CRC;
        r_.file_name = "C:\\DL\\REPORT.TXT";
        r_.frame_attr = 0x1F;
        r_.text_attr = 0x1E;
        r_.graph_attr = 0x17;
        r_.row = 8;
        r_.column = 39;
    }
    // The low byte of a cell is the character and the high byte its attribute.
    uint16_t cell(int row, int col) {
        return m().memory().peek16(term::scr_cell_address(int16_t(row), int16_t(col)).linear());
    }
    void cell(int row, int col, uint16_t v) {
        m().memory().poke16(term::scr_cell_address(int16_t(row), int16_t(col)).linear(), v);
    }
    std::string text(int row, int col, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s.push_back(char(cell(row, col + int(i)) & 0xFF));
        return s;
    }
    uint8_t attr(int row, int col) { return uint8_t(cell(row, col) >> 8); }
    // Counts the solid blocks among the ten cells of the graph; the unfilled ones hold B0h.
    int graph_filled(int row, int col) {
        int n = 0;
        for (int i = 0; i < 10; ++i) n += (cell(row, col + i) & 0xFF) == 0xDB;
        return n;
    }
    // The record must persist between phases, because phase 0 leaves the saved screen in it for
    // phase 2.
    void show(int (*display)(TransferRecord&), uint16_t phase) {
        r_.phase = phase;
        display(r_);
    }
    TransferRecord r_{};
};

TEST_F(DisplayTest, BoxRowsAndValues) {
    r_.file_size = 1000;
    r_.blocks_total = 8;
    show(xfer::status_box, 0);
    // R and C are the box's top left corner, and V is the column where the values start, just
    // right of the labels.
    const int R = 8, C = 39, V = C + 22;
    // Left side, top edge, bottom edge and right side, which fixes the box at 15 rows by 41
    // columns.
    EXPECT_EQ(cell(R, C) & 0xFF, 0xDB);
    EXPECT_EQ(cell(R, C + 1) & 0xFF, 0xDF);
    EXPECT_EQ(cell(R + 14, C + 20) & 0xFF, 0xDC);
    EXPECT_EQ(cell(R + 7, C + 40) & 0xFF, 0xDB);
    EXPECT_EQ(attr(R, C), 0x1F);
    EXPECT_EQ(text(R + 1, C + 2, 19), "          PROTOCOL:");
    EXPECT_EQ(text(R + 11, C + 2, 19), "  GRAPH % COMPLETE:");
    EXPECT_EQ(text(R + 13, C + 2, 34), "   Press Ctrl-X to CANCEL Transfer");
    EXPECT_EQ(attr(R + 1, C + 2), 0x1E);
    EXPECT_EQ(text(R + 1, V, 6), "XMODEM");
    EXPECT_EQ(text(R + 2, V, 10), "REPORT.TXT");
    EXPECT_EQ(text(R + 3, V, 4), "1000");
    EXPECT_EQ(text(R + 5, V, 7), "Sending");
    EXPECT_EQ(text(R + 8, V, 1), "8");
    EXPECT_EQ(text(R + 9, V, 4), "NONE");
    EXPECT_EQ(text(R + 10, V, 3), "0 %");
    EXPECT_EQ(cell(R + 11, V) & 0xFF, 0xB0);
    EXPECT_EQ(attr(R + 11, V), 0x17);
    EXPECT_EQ(cell(R - 1, C), 0x072E) << "nothing outside the box";

    // Percentages: unit = (1000 - 1000 % 128 + 128) / 10 = 102.
    struct Step {
        uint32_t block;
        const char* percent;
        int cells;
    } steps[] = {{1, "10 %", 1}, {4, "50 %", 5}, {8, "100 %", 10}};
    // Whole-number division of the bytes done by 102 gives the cells: 128 gives 1, 512 gives 5 and
    // 1024 gives 10. The percentage is ten times that.
    for (const auto& s : steps) {
        r_.block = s.block;
        r_.bytes_done = s.block * 128;
        r_.blocks_done = s.block;
        show(xfer::status_box, 1);
        EXPECT_EQ(text(R + 10, V, std::strlen(s.percent)), s.percent);
        EXPECT_EQ(graph_filled(R + 11, V), s.cells);
        EXPECT_EQ(text(R + 4, V, 8), "CRC     ");
        EXPECT_EQ(text(R + 7, V, std::to_string(s.block).size()), std::to_string(s.block));
    }
    r_.last_message = PXCTIMEDOUT;
    show(xfer::status_box, 1);
    EXPECT_EQ(text(R + 9, V, 9), "TIMEDOUT ");
    r_.last_message = 0;
    show(xfer::status_box, 1);
    EXPECT_EQ(text(R + 9, V, 8), "TIMEDOUT") << "not cleared when the message goes back to 0";

    // The end: the final text blinks, then after four seconds the screen is back.
    r_.last_message = PXCBADBLOCKCHECK;
    // The key and the check below are scheduled beforehand because status_box does not return
    // until its closing pause is over.
    press_after(2'000'000'000, 0x1C0D);
    r_.phase = 2;
    m().loop().schedule_after(1'000'000'000, [&] {
        EXPECT_EQ(text(R + 1, V, 14), "Transfer Error");
        // The top attribute bit makes the text blink.
        EXPECT_EQ(attr(R + 1, V), 0x1E | 0x80);
    });
    uint32_t t0 = xfer::bios_ticks();
    xfer::status_box(r_);
    // The key comes after two seconds, about 36 ticks at 18.2 a second, while the full four
    // seconds would take about 73.
    EXPECT_LT(xfer::bios_ticks() - t0, 40u) << "a key cuts the pause short";
    // The saved screen is given up once it has been put back.
    EXPECT_EQ(r_.screen_save, nullptr);
    for (int row = R; row < R + 15; ++row)
        for (int col = C; col <= C + 40; ++col)
            ASSERT_EQ(cell(row, col), 0x072E) << row << "," << col;
}

TEST_F(DisplayTest, LineDisplayRow) {
    r_.protocol = xfer::PROTO_XMODEM_1K;
    r_.file_size = 5000;
    r_.blocks_total = 12;
    // The bottom row; the row above it must stay as it was.
    r_.row = 24;
    show(xfer::status_line, 0);
    EXPECT_EQ(text(24, 1, 10), "REPORT.TXT");
    for (int col : {13, 23, 33, 52}) EXPECT_EQ(cell(24, col) & 0xFF, 0xB3) << col;
    EXPECT_EQ(cell(24, 35) & 0xFF, 0xB0);
    EXPECT_EQ(cell(23, 0), 0x072E);
    r_.block = 3;
    r_.bytes_done = 3072;
    r_.blocks_done = 3;
    r_.last_message = PXCBADBLOCKCHECK;
    show(xfer::status_line, 1);
    EXPECT_EQ(text(24, 15, 4), "3072");
    EXPECT_EQ(text(24, 25, 1), "3");
    // unit = (5000 - 904 + 1024) / 10 = 512; 3 x 1024 / 512 = 6
    EXPECT_EQ(text(24, 46, 4), "60 %");
    EXPECT_EQ(graph_filled(24, 35), 6);
    EXPECT_EQ(text(24, 54, 13), "BADBLOCKCHECK");
    // Phase 2 puts back all 80 columns, whatever the message was.
    r_.last_message = 0;
    show(xfer::status_line, 2);
    for (int col = 0; col < 80; ++col) ASSERT_EQ(cell(24, col), 0x072E) << col;
}

// XMODEM carries no file size, so there is nothing to take a percentage of while blocks arrive.
TEST_F(DisplayTest, SingleFileReceiveShowsNoPercentageUntilTheEnd) {
    xfer::transfer_defaults().display = xfer::status_box;
    const int V = 39 + 22;
    std::vector<std::string> during;
    Bytes data = pattern(600);
    // 600 bytes make five blocks of 128, the last one padded.
    SenderPeer peer(frames_of(data, 128, true));
    // Reads the percentage each time an ACK leaves, which is while the engine is still running.
    on_byte = [&](uint8_t b) {
        if (b == 0x06) during.push_back(text(8 + 10, V, 4));
        reply(peer.feed(b));
    };
    // At the end, before the pause is over: a full graph and the final text.
    bool seen_end = false;
    // The final picture is gone by the time transfer returns, so this looks at the screen every 50
    // ms from the event loop and stops once it has seen it.
    std::function<void()> watch = [&] {
        // Rows 9, 18 and 19 are the box's first, tenth and eleventh lines below its top edge at
        // row 8.
        if (text(9, V, 17) == "Transfer Complete" && graph_filled(19, V) == 10 &&
            text(18, V, 5) == "100 %")
            seen_end = true;
        if (!seen_end) m().loop().schedule_after(50'000'000, watch);
    };
    m().loop().schedule_after(50'000'000, watch);
    ASSERT_EQ(transfer(xfer::PROTO_XMODEM, xfer::DIR_RECEIVE, xfer::xmodem_receive, "in.bin"),
              PXCSUCCESSFUL);
    // The ACK of the EOT reaches the far end while the graph fills.
    ASSERT_GE(during.size(), 2u);
    // Leaves out the last sample, which belongs to the ACK of the EOT.
    for (size_t i = 0; i + 1 < during.size(); ++i) EXPECT_EQ(during[i], "0 % ") << i;
    EXPECT_TRUE(seen_end);
    EXPECT_EQ(cell(8, 39), 0x072E) << "the screen under the box is back";
    EXPECT_EQ(cell(20, 70), 0x072E);
}

// The base fixture sets the display to null, and the engine must then run without one.
TEST_F(DisplayTest, NoDisplayLeavesTheScreenAlone) {
    ReceiverPeer peer(true);
    on_byte = [&](uint8_t b) { reply(peer.feed(b)); };
    reply_after(10'000'000, {'C'});
    write_file("out.bin", pattern(300));
    ASSERT_EQ(transfer(xfer::PROTO_XMODEM, xfer::DIR_SEND, xfer::xmodem_send, "out.bin"),
              PXCSUCCESSFUL);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) ASSERT_EQ(cell(row, col), 0x072E);
}

}  // namespace
