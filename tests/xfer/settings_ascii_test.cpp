// The transfer defaults through PXSETTRANS, the protocol functions' port
// rule, and the ASCII transfers.
#include <gtest/gtest.h>

#include "xfer/ascii.h"
#include "xfer/display.h"
#include "xfer/settings.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using runtime::Value;

class SettingsTest : public XferTest {};

// Calls through the registry by name, as a program using the library would.
Value settrans(std::vector<Value> args) {
    return api::call("PXSETTRANS", args);
}

// A call returns the value held before it, so each line also checks what the previous one stored.
TEST_F(SettingsTest, SetTransReadsAndWritesByIndex) {
    // The fixture turns the display off, so the starting values have to be restored first.
    xfer::reset_transfer_defaults();
    EXPECT_EQ(settrans({Value::integer(3)}), Value::integer(1)) << "the box display at start";
    EXPECT_EQ(settrans({Value::integer(3), Value::logical(false)}), Value::integer(1));
    EXPECT_EQ(xfer::transfer_defaults().display, nullptr);
    // Display numbers are 0 for none, 1 for the box and 2 for the line; false and true stand for 0
    // and 1.
    EXPECT_EQ(settrans({Value::integer(3), Value::integer(2)}), Value::integer(0));
    EXPECT_EQ(settrans({Value::integer(3), Value::integer(7)}), Value::integer(2));
    EXPECT_EQ(xfer::transfer_defaults().display, xfer::status_line) << "7 changes nothing";
    EXPECT_EQ(settrans({Value::integer(3), Value::logical(true)}), Value::integer(2));
    EXPECT_EQ(xfer::transfer_defaults().display, xfer::status_box);

    // 65541 is 10005h, whose low 16 bits are 5. The 10 returned is the starting retry count.
    EXPECT_EQ(settrans({Value::integer(0), Value::long_(65536 + 5)}).as_long(), 10);
    EXPECT_EQ(xfer::transfer_defaults().retries, 5) << "only the low 16 bits";
    // Indexes 1 and 2 each switch one bit of the same options word, so clearing one must leave the
    // other set.
    EXPECT_EQ(settrans({Value::integer(1), Value::logical(true)}), Value::logical(false));
    EXPECT_EQ(settrans({Value::integer(2), Value::logical(true)}), Value::logical(false));
    EXPECT_EQ(xfer::transfer_defaults().options, xfer::OPT_CARRIER_WATCH | xfer::OPT_NO_KEY_ABORT);
    EXPECT_EQ(settrans({Value::integer(1), Value::logical(false)}), Value::logical(true));
    EXPECT_EQ(xfer::transfer_defaults().options, xfer::OPT_NO_KEY_ABORT);
    struct Attr {
        int index;
        int initial;
    } attrs[] = {{4, 15}, {5, 15}, {6, 15}, {7, 8}, {8, 39}};
    // The first call returns the starting value and stores 30; the second passes no value and only
    // reads.
    for (const auto& a : attrs) {
        EXPECT_EQ(settrans({Value::integer(int16_t(a.index)), Value::integer(30)}),
                  Value::integer(int16_t(a.initial)));
        EXPECT_EQ(settrans({Value::integer(int16_t(a.index))}), Value::integer(30));
    }
    // Indexes outside 0 to 8 give nil, with or without a value to set.
    EXPECT_TRUE(settrans({Value::integer(9)}).is_nil());
    EXPECT_TRUE(settrans({Value::integer(-1), Value::integer(1)}).is_nil());
}

// The record is raised to one even though the stored default is 0, so an engine has an attempt to
// make.
TEST_F(SettingsTest, RetryCountOfZeroStillMakesOneAttempt) {
    xfer::transfer_defaults().retries = 0;
    xfer::TransferRecord r{};
    xfer::apply_transfer_defaults(r);
    EXPECT_EQ(r.retries, 1);
}

// The port is checked before any file is touched, so the receive functions leave no x behind.
TEST_F(SettingsTest, ProtocolFunctionsOnAPortThatIsNotOpen) {
    for (const char* fn : {"PXTXMODEM", "PXTXMOD1K", "PXTYMODEM", "PXTXMOD1KG", "PXTYMODEMB",
                           "PXTYMODGB", "PXRXMODEM", "PXRXMOD1K", "PXRYMODEM", "PXRXMOD1KG",
                           "PXRYMODEMB", "PXRYMODGB", "PXTXASCII", "PXRXASCII"})
        EXPECT_TRUE(api::call(fn, {Value::integer(3), Value::string("x")}).is_nil()) << fn;
    EXPECT_FALSE(exists("x"));
}

class AsciiTest : public XferTest {
  protected:
    // The exit key is set after the base set-up, because that resets the terminal state.
    void SetUp() override {
        XferTest::SetUp();
        term::term_state().exit_key = 0x011B;  // Esc
    }
};

TEST_F(AsciiTest, SendsTheFileAsItIs) {
    // The sizes cover almost nothing, just over one 1K piece and several pieces. The added CR and
    // 1Ah show that line ends are not translated and that Ctrl-Z does not end the file.
    for (size_t n : {size_t(0), size_t(1024), size_t(2500)}) {
        Bytes data = pattern(n);
        data.push_back('\r');
        data.push_back(0x1A);
        write_file("t.txt", data);
        EXPECT_EQ(xfer::ascii_send(port(), "t.txt", false), PXCSUCCESSFUL) << n;
        // The send can return with bytes still waiting in the port, so they are given time to
        // leave.
        m().advance_ticks(30);
        EXPECT_EQ(sent_, data);
        sent_.clear();
    }
    EXPECT_EQ(xfer::ascii_send(port(), "missing", false), PXCUNABLETOOPENFILE);
    EXPECT_EQ(term::term_state().port, &port());
}

// The file is large enough that the send has to wait for room, which is when the keys are looked
// at.
TEST_F(AsciiTest, ExitKeyWhileWaitingForRoomStopsTheSend) {
    write_file("big.txt", pattern(20000));
    press_after(50'000'000, 'a');  // any other key is consumed and does nothing
    press_after(100'000'000, 0x011B);
    EXPECT_EQ(xfer::ascii_send(port(), "big.txt", false), PXCLOCALABORT);
    m().advance_ticks(200);
    EXPECT_LT(sent_.size(), 20000u);
    Bytes all = pattern(20000);
    // What did go out is an unbroken beginning of the file.
    EXPECT_EQ(sent_, Bytes(all.begin(), all.begin() + long(sent_.size())));
    // No key is left waiting, so the exit key was consumed too.
    EXPECT_EQ(term::kbd_service(1), 0);
}

TEST_F(AsciiTest, CaptureStoresEveryByteUntilIdleOrExit) {
    Bytes data = pattern(2500);
    reply(data);
    // The last argument is the number of idle seconds allowed. Running out of them is the ordinary
    // end of a capture, reported as a time-out.
    EXPECT_EQ(xfer::ascii_receive(port(), "cap.txt", false, 2), PXCTIMEDOUT);
    EXPECT_EQ(read_file("cap.txt"), data);

    // Seconds 0: ends at the first moment nothing waits.
    EXPECT_EQ(xfer::ascii_receive(port(), "zero.txt", false, 0), PXCTIMEDOUT);
    EXPECT_TRUE(exists("zero.txt"));
    EXPECT_TRUE(read_file("zero.txt").empty());

    // No limit: only the exit key ends it, and what came is kept.
    reply(Bytes{'h', 'i', 0x07, 0x00});
    press_after(3'000'000'000, 0x011B);
    EXPECT_EQ(xfer::ascii_receive(port(), "esc.txt", false, -1), PXCLOCALABORT);
    EXPECT_EQ(read_file("esc.txt"), (Bytes{'h', 'i', 0x07, 0x00}));

    // The directory does not exist, and the capture does not create it.
    EXPECT_EQ(xfer::ascii_receive(port(), path("no/dir/x").c_str(), false, 1), PXCUNABLETOOPENFILE);
}

TEST_F(AsciiTest, CaptureEchoesIntoTheWindow) {
    term::scr_set_mode(3);
    term::scr_video_segment();
    // Blanks the whole screen so that the echoed characters can be found at known places.
    term::scr_scroll(term::SCROLL_UP, 0, 0, 24, 79, 0, 0x07);
    reply(Bytes{'o', 'k', '\r', '\n', 'x'});
    EXPECT_EQ(xfer::ascii_receive(port(), "cap.txt", true, 1), PXCTIMEDOUT);
    auto ch = [&](int row, int col) {
        return char(
            m().memory().peek8(term::scr_cell_address(int16_t(row), int16_t(col)).linear()));
    };
    EXPECT_EQ(ch(0, 0), 'o');
    EXPECT_EQ(ch(0, 1), 'k');
    // CR and LF are acted on, not drawn: x lands at the start of the second row.
    EXPECT_EQ(ch(1, 0), 'x');
}

TEST_F(AsciiTest, CaptureThatCannotBeWrittenStops) {
    reply(pattern(3000));
    // The file may grow to 1000 bytes while 3000 are waiting, so a write fails partway. The result
    // is the same code as for a file that cannot be opened.
    FileSizeLimit limit(1000);
    EXPECT_EQ(xfer::ascii_receive(port(), "cap.txt", false, 2), PXCUNABLETOOPENFILE);
}

TEST_F(AsciiTest, CaptureIntoANameThatIsNoPlainFileIsRefusedAtOnce) {
    for (Special k : kSpecials) {
        SCOPED_TRACE(special_name(k));
        // Removes the previous round's file, without which the next kind could not be made under
        // this name.
        std::filesystem::remove_all("cap.txt");
        if (!make_special(k, "cap.txt", path("outside"))) {
            ASSERT_EQ(k, Special::Device) << "cannot make it";
            continue;
        }
        if (k == Special::HardLink) {
            // Bytes are queued only for the hard link, since the other kinds are refused before
            // anything is captured.
            reply(Bytes{'n', 'e', 'w'});
            EXPECT_EQ(xfer::ascii_receive(port(), "cap.txt", false, 1), PXCTIMEDOUT);
            EXPECT_EQ(read_file("cap.txt"), (Bytes{'n', 'e', 'w'}));
            EXPECT_EQ(read_file("outside"), (Bytes{'k', 'e', 'e', 'p'})) << "written through";
        } else {
            EXPECT_EQ(xfer::ascii_receive(port(), "cap.txt", false, 1), PXCUNABLETOOPENFILE);
        }
    }
}

}  // namespace
