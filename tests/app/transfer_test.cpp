// The transfer screens on a stepped machine: the protocol menu, the
// file-name question with its overwrite and missing-file answers, the
// status display that nXferDisplay sets, ASCII, and the last message.
#include "app/transfer.h"

#include <gtest/gtest.h>

#include "app/front_end_fixture.h"
#include "app/main_loop.h"
#include "runtime/tone.h"
#include "support/random_bytes.h"
#include "support/zmodem_script.h"
#include "term/state.h"
#include "xfer/crc.h"
#include "xfer/settings.h"

namespace {

using namespace app;
using runtime::screen;
using runtime::Value;
namespace key = runtime::key;

// The dots that SetUp puts on rows 0 to 23 make a restored area easy to tell from a cleared one,
// while row 24 keeps its status line. Transfers run in virtual time: a test first schedules what
// the far end does and types its keys ahead, then calls the function under test, which returns
// once those events have played out.
class TransferTest : public testsupport::FrontEndTest {
  protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // The transfer settings sit outside the fixture, so they are reset here and again in
        // TearDown; otherwise the display type chosen by one test would carry over into the next.
        xfer::reset_transfer_defaults();
        set_transfer_colours(s);
        // The error tone sounds once the error box is up: the box's text then.
        runtime::set_tone_hook([this](int hz, uint32_t) {
            // Only the 500 Hz tone counts as the error tone, so other sounds add nothing. Row 11
            // is read without the frame columns and trimmed, which lets tests compare the bare
            // message text.
            if (hz == 500) messages.push_back(runtime::trim(text_at(11, 1, 78)));
        });
        screen().fill(0, 0, 23, 79, '.', 0x07);
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to go before the fixture does.
        runtime::set_tone_hook({});
        xfer::reset_transfer_defaults();
        FrontEndTest::TearDown();
    }
    // Passes the option number with no new value and takes the answer as the value in force. The
    // display test reads options 3 to 7 this way after a transfer has set them.
    int setting(int option) {
        return api::call("PXSETTRANS", {Value::integer(int16_t(option))}).as_integer();
    }
    // What the transfer sent: the receivers' start requests show it ran.
    std::string sent() { return line->sent(); }

    // A sender on the line: one XMODEM block with CRC a moment after the
    // receiver starts, its end a second later.
    void send_one_block() {
        // The header is SOH, block number 1 and its complement 0xFE, which add up to 0xFF. The CRC
        // covers only the 128 data bytes, hence the offset of 3, and goes out high byte first,
        // making 133 bytes in all.
        std::string block = "\x01\x01\xFE" + std::string(128, 'x');
        const uint16_t crc =
            xfer::block_crc16(reinterpret_cast<const uint8_t*>(block.data()) + 3, 128);
        block += char(crc >> 8);
        block += char(crc & 0xFF);
        // This only schedules the sends, so it must be called before FILETRANSF. The block is
        // captured by value because the lambda runs after this function has returned. The EOT at
        // 1.5 s leaves a gap in which a test can look at the status display while the transfer is
        // still running.
        at_seconds(0.3, [this, block] { line->send(block); });
        at_seconds(1.5, [this] { line->send("\x04"); });
    }

    // What the far end sends at a moment of virtual time from now.
    void far_end_at(double seconds, const testsupport::Bytes& bytes) {
        // The bytes are captured by value, since callers pass temporaries. The string is built
        // from a range, so zero bytes inside a ZMODEM header or file do not cut it short.
        at_seconds(seconds, [this, bytes] { line->send(std::string(bytes.begin(), bytes.end())); });
    }
    // The main loop on the terminal as it stands, until Alt-X, which leaves
    // it at once here.
    void run_main_loop() {
        // The terminal image is saved before the loop starts, as the loop takes over a screen that
        // is already in use. The last entry of the action table is replaced by one that leaves
        // directly, so a scripted Alt-X is enough to end the loop and no further key is needed.
        Session session;
        session.state = s;
        save_terminal_image(session);
        ActionTable actions = standard_actions();
        actions.back() = [](Session&) { return AfterAction::Leave; };
        main_loop(session, actions);
    }

    // Holds the error boxes in the order they sounded. Tests that run several transfers clear it
    // between them, because they compare the whole list.
    std::vector<std::string> messages;
};

TEST_F(TransferTest, TheProtocolMenuOffersEveryProtocolAndGivesTheChoice) {
    std::vector<std::string> box;
    // The look runs when the typed kPeek is reached, so it sees the menu while it is still open.
    // Eight protocols and two border lines give the ten rows, and 14 columns of text with two
    // borders give the width of 16.
    peek([&] {
        for (int r = 10; r <= 19; ++r) box.push_back(text_at(r, 10, 16));
    });
    // The bar starts on the first protocol, so two Downs reach the third. The result counts from
    // 1, which makes it YMODEM Batch.
    type({kPeek, key::kDown, key::kDown, key::kEnter});
    EXPECT_EQ(TRANSFEROP(s, 10, 10), 3);
    ASSERT_EQ(box.size(), 10u);
    EXPECT_EQ(box[0], "\xD5 Protocols \xCD\xCD\xCD\xB8");
    const char* prompts[] = {"XMODEM        ", "YMODEM        ", "YMODEM Batch  ",
                             "ASCII         ", "1K-XMODEM     ", "1K-XMODEM-G   ",
                             "YMODEM-G Batch", "ZMODEM        "};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(box[i + 1], "\xB3" + std::string(prompts[i]) + "\xB3");
    EXPECT_EQ(box[9], "\xD4" + std::string(14, '\xCD') + "\xBE");
    EXPECT_EQ(text_at(10, 10, 16), std::string(16, '.')) << "the area is restored";

    // Both 1K-XMODEM and 1K-XMODEM-G begin with this character; the first of them, number 5, is
    // taken.
    type({'1'});
    EXPECT_EQ(TRANSFEROP(s, 10, 10), 5) << "a first letter picks its protocol";
    type({'z'});
    EXPECT_EQ(TRANSFEROP(s, 10, 10), 8);
    // Protocols count from 1, which leaves 0 free to mean that nothing was chosen.
    type({key::kEsc});
    EXPECT_EQ(TRANSFEROP(s, 10, 10), 0);
}

TEST_F(TransferTest, EscOrABlankNameStartsNothingAndShowsNoMessage) {
    testsupport::spit("there.bin", "data");
    struct Case {
        const char* what;
        uint16_t direction;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"Esc receiving", key::kPgDn, {key::kEsc}},
        {"Esc after typing", key::kPgUp, {'t', 'h', 'e', 'r', 'e', '.', 'b', key::kEsc}},
        {"blank receiving", key::kPgDn, {key::kEnter}},
        {"blanks sending", key::kPgUp, {' ', ' ', key::kEnter}},
    };
    for (const auto& c : cases) {
        std::string name_box;
        peek([&] {
            // Three rows of 68 characters are joined by single bars, so they start at offsets 0,
            // 69 and 138. The directory hint expected at 138 + 49 is therefore at offset 49 of the
            // bottom border, which is screen column 54.
            name_box = text_at(0, 5, 68) + "|" + text_at(1, 5, 68) + "|" + text_at(3, 5, 68);
        });
        std::vector<uint16_t> keys{kPeek};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        type(keys);
        EXPECT_EQ(FILETRANSF(s, 0, 5, c.direction, 1), kNoTransfer) << c.what;
        EXPECT_EQ(name_box.substr(0, 9), "\xD5 XMODEM ") << c.what;
        // The frame byte is a literal of its own because the E of Enter is a hex digit and would
        // be read as part of the escape. The row adds up as 1 + 18 + 46 + 3 = 68, which puts the
        // name field at screen column 5 + 1 + 18 = 24.
        EXPECT_EQ(name_box.substr(69, 68),
                  "\xB3"
                  "Enter File Name : " +
                      std::string(46, ' ') + "  \xB3")
            << c.what;
        EXPECT_EQ(name_box.substr(138 + 49, 17), " Alt-F Directory ") << c.what;
        // A receive that had begun would have sent a start request, so an empty line shows that
        // the transfer never ran.
        EXPECT_EQ(sent(), "") << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
        EXPECT_EQ(text_at(0, 0, 80), std::string(80, '.')) << c.what;
        EXPECT_EQ(text_at(24, 0, 15), " Alt-Z FOR HELP") << c.what;
    }
}

// In these protocols the sender supplies the file names, so the receive starts without a question.
// The far end stays silent here and each transfer fails, but its first byte shows which protocol
// ran: C for YMODEM Batch, G for its streaming form and an asterisk for the start of a ZMODEM
// header.
TEST_F(TransferTest, ReceivingABatchAsksForNoName) {
    struct Case {
        int protocol;
        char request;
    } cases[] = {{3, 'C'}, {7, 'G'}, {8, '*'}};
    for (const auto& c : cases) {
        // Drops what the previous protocol sent, so that the first byte checked below belongs to
        // this one.
        line->take_sent();
        messages.clear();
        std::string row0;
        // No keys are typed in this test, so a name box would still be open at this moment.
        at_seconds(0.5, [&] { row0 = text_at(0, 0, 80); });
        const int result = FILETRANSF(s, 0, 5, key::kPgDn, c.protocol);
        EXPECT_NE(result, kNoTransfer);
        EXPECT_EQ(row0, std::string(80, '.')) << "no name box";
        EXPECT_EQ(sent().substr(0, 1), std::string(1, c.request)) << c.protocol;
        // The expected text is looked up from the result itself, so the check ties the message to
        // the returned code without fixing which failure a silent line gives.
        const std::string text =
            api::call("PXERRTOTXT", {Value::integer(int16_t(result))}).as_string();
        EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> " + text});
    }
}

TEST_F(TransferTest, OverwriteNoThenAnotherNameThenYesStartsTheTransfer) {
    testsupport::spit("a.bin", "first");
    testsupport::spit("b.bin", "second");
    std::vector<std::string> looks;
    uint8_t question_colour = 0;
    peek([&] {
        // The first part is the name field at column 24 and the second the question line below it.
        // Three kPeeks are typed, so three entries are collected: the first question, the name
        // asked again, and the second question.
        looks.push_back(text_at(1, 24, 46) + "|" + text_at(2, 6, 30));
        question_colour = attr_at(2, 6);
    });
    // After N the old name is still in the field, so Ctrl-Y empties it before b.bin is typed. The
    // third look would otherwise not find that name alone.
    type({'a', '.', 'b', 'i', 'n', key::kEnter, kPeek, 'n', kPeek, key::kCtrlY, 'b', '.', 'b', 'i',
          'n', key::kEnter, kPeek, 'y'});
    const int result = FILETRANSF(s, 0, 5, key::kPgDn, 1);
    EXPECT_NE(result, kNoTransfer);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0], runtime::pad_right("a.bin", 46) + "|File Exists, Overwrite (Y/N) N");
    EXPECT_EQ(looks[1], runtime::pad_right("a.bin", 46) + "|" + std::string(30, ' '))
        << "N asks for the name again, with the name still there";
    EXPECT_EQ(looks[2], runtime::pad_right("b.bin", 46) + "|File Exists, Overwrite (Y/N) N");
    EXPECT_EQ(question_colour, 0x1E) << "the question in the emphasis colour";
    EXPECT_EQ(sent().substr(0, 1), "C") << "the receive ran";
    EXPECT_EQ(testsupport::slurp("a.bin"), "first");
    // The old contents are gone because the receive took over the file, and no block came from the
    // far end to fill it.
    EXPECT_EQ(testsupport::slurp("b.bin"), "") << "the file said yes to was the one received";
    EXPECT_EQ(s.cFileName, "b.bin");
}

TEST_F(TransferTest, AFileToSendThatDoesNotExistIsSaidSoAndAskedAgain) {
    std::string during, after;
    // One virtual second after the start the message is still up. The kPeek below is reached only
    // when the name question is back, so the two looks catch the states before and after.
    at_seconds(1.0, [&] { during = text_at(2, 6, 20); });
    peek([&] { after = text_at(1, 24, 46) + "|" + text_at(2, 6, 20); });
    type({'n', 'o', 'n', 'e', key::kEnter, kPeek, key::kEsc});
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 1), kNoTransfer);
    EXPECT_EQ(during, "File Does Not Exists");
    // The field comes back empty here, unlike after N to the overwrite question, where the name is
    // kept.
    EXPECT_EQ(after, std::string(46, ' ') + "|" + std::string(20, ' '));
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(messages.empty());
}

TEST_F(TransferTest, ASpecificationWithWildcardsIsSentAsABatch) {
    testsupport::spit("one.txt", "1");
    type({'*', '.', 't', 'x', 't', key::kEnter});
    // Two CAN bytes are the receiver's cancel. They arrive once the send is waiting for its start
    // request, which shows that the wildcard name was accepted and the batch began.
    at_seconds(1.0, [&] { line->send("\x18\x18"); });
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 3), -484) << "it ran until the receiver cancelled";
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCREMOTEABORT"});
    messages.clear();
    // XMODEM carries a single file without a name, so the specification is turned down and the
    // question stays open. The extra Esc is what ends it.
    type({'*', '.', 't', 'x', 't', key::kEnter, key::kEsc});
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 1), kNoTransfer) << "XMODEM wants a file";
}

TEST_F(TransferTest, TheDisplayTypeChoosesTheStatusDisplay) {
    struct Case {
        int display;
        // These are the values expected from settings 3, 4, 5 and 7 after the transfer. Setting 6
        // is the same for all the displays and is checked apart from the table. Types 0 and 1 give
        // the same display.
        int kind, frame, text, row;
        int look_row, look_col;  // where the display draws
        const char* look;
    } cases[] = {
        {0, 1, 0x1F, 0x1F, 8, 8, 39, "\xDB\xDF\xDF"},
        {1, 1, 0x1F, 0x1F, 8, 8, 39, "\xDB\xDF\xDF"},
        {2, 2, 0x5F, 0x5F, 24, 24, 13, "\xB3"},
        {3, 0, 0x5F, 0x5F, 24, 24, 0, " Receiving     "},
    };
    for (const auto& c : cases) {
        s.nXferDisplay = c.display;
        std::string during;
        // At 1 s the block has arrived at 0.3 s but the end at 1.5 s has not, so the display is
        // still up. Each screen cell reads as one byte, so strlen gives the number of columns.
        at_seconds(1.0, [&] { during = text_at(c.look_row, c.look_col, int(strlen(c.look))); });
        send_one_block();
        type({'r', '.', 'b', 'i', 'n', key::kEnter});
        EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgDn, 1), 0) << c.display;
        EXPECT_EQ(testsupport::slurp("r.bin"), std::string(128, 'x')) << c.display;
        // Left in place, this file would bring up the overwrite question in the next round, for
        // which no answer is typed.
        std::filesystem::remove("r.bin");
        EXPECT_EQ(during, c.look) << c.display;
        EXPECT_EQ(setting(3), c.kind) << c.display;
        EXPECT_EQ(setting(4), c.frame) << c.display;
        EXPECT_EQ(setting(5), c.text) << c.display;
        EXPECT_EQ(setting(6), 0x31) << c.display;
        EXPECT_EQ(setting(7), c.row) << c.display;
        EXPECT_EQ(text_at(24, 0, 15), " Alt-Z FOR HELP") << c.display;
        EXPECT_EQ(screen().cursor(), s.nCursorStyle) << c.display;
    }
}

TEST_F(TransferTest, AsciiEndsByEscWithItsStatusLine) {
    std::string status;
    at_seconds(0.5, [&] { line->send("hello\r\n"); });
    at_seconds(1.0, [&] {
        status = text_at(24, 0, 80);
        // Esc is pressed at this moment and not typed ahead, so the line sent at 0.5 s is already
        // in. Plain ASCII has no end mark, and a receive goes on until the user stops it.
        m().keyboard().press(key::kEsc);
    });
    type({'c', 'a', 'p', '.', 't', 'x', 't', key::kEnter});
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgDn, 4), -485);
    EXPECT_EQ(status, runtime::centre("ASCII File Transfer, Press ESC To Exit", 80));
    EXPECT_EQ(term::term_state().exit_key, key::kEsc);
    EXPECT_EQ(testsupport::slurp("cap.txt"), "hello\r\n");
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCLOCALABORT"});

    messages.clear();
    testsupport::spit("up.txt", "line one\r\n");
    type({'u', 'p', '.', 't', 'x', 't', key::kEnter});
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 4), 0);
    // This compares everything sent since the test began, so it also shows that the ASCII receive
    // before it sent nothing.
    EXPECT_EQ(sent(), "line one\r\n");
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCSUCCESSFUL"});
}

TEST_F(TransferTest, APortThatIsNotOpenIsAFailureNotASuccess) {
    api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
    // The file exists, so the missing-file answer cannot be what stops the send; only the closed
    // port is left as a cause.
    testsupport::spit("f.bin", "data");
    type({'f', '.', 'b', 'i', 'n', key::kEnter});
    EXPECT_EQ(FILETRANSF(s, 0, 5, key::kPgUp, 1), -497);
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCINVALIDPORT"});
}

TEST_F(TransferTest, SzAtTheFarEndStartsTheReceiveFromTheTerminalAndItsPromptShowsAfter) {
    using namespace testsupport;
    const std::string data = random_bytes(3000, 7);
    far_end_at(0.2, session_start());
    far_end_at(0.6, file_script("z.bin", Bytes(data.begin(), data.end())));
    Bytes end = session_end();
    // The prompt travels in the same burst as the end of the session. The receiver has to leave
    // the bytes that follow the session for the terminal, or the prompt would be lost.
    append(end, {'f', 'a', 'r', '$', ' '});
    far_end_at(1.0, end);
    std::string row0, status;
    // At 20 s the transfer and its message are long over, so the look sees the terminal as it was
    // put back. Alt-X then ends the loop.
    script({{20,
             [&] {
                 row0 = text_at(0, 0, 80);
                 status = text_at(24, 0, 15);
             },
             {key::kAltX}}});
    run_main_loop();
    // The literal is split because B is a hex digit and would be taken into the escape before it.
    EXPECT_EQ(sent().substr(0, 6),
              "**\x18"
              "B01")
        << "a ZRINIT at once";
    // Compared inside EXPECT_TRUE so that a mismatch does not print 3000 random bytes.
    EXPECT_TRUE(slurp("z.bin") == data);
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCSUCCESSFUL"});
    // The header that started the receive left 17 characters on this row. The prompt covers the
    // first five, twelve zeros remain, and the next column is still a dot.
    EXPECT_EQ(row0.substr(0, 18), "far$ 000000000000.") << "the terminal goes on after the header";
    EXPECT_EQ(status, " Alt-Z FOR HELP");
}

TEST_F(TransferTest, RzAtTheFarEndAsksForTheFilesToSendAndIsCancelledWhenGivenNone) {
    using namespace testsupport;
    testsupport::spit("one.txt", "1");
    const std::string invite =
        "rz waiting to receive.**\x18"
        "B0100000023be50\r\x8a\x11";
    far_end_at(0.2, Bytes(invite.begin(), invite.end()));
    // rz's next invitation, as it repeats it.
    far_end_at(0.3, Bytes(invite.begin() + 22, invite.end()));
    // The sender needs this answer with the receiver's abilities before it can offer a file. The
    // eight CANs half a second later then end the session.
    far_end_at(2.5, hex_header(xfer::ZmodemHeader::flags(
                        xfer::ZRINIT, xfer::CANFDX | xfer::CANOVIO | xfer::CANFC32)));
    far_end_at(3.0, Bytes(8, 0x18));
    std::string first_box, second_box, sent_before;
    // The repeated invitation comes in at 0.3 s while the first box is up, and after Esc at 1.0 s
    // it brings up the second. That one is given a name, so the same run covers both the refusal
    // and the send.
    script({{1.0, [&] { first_box = text_at(0, 5, 9) + "|" + text_at(1, 6, 18); }, {key::kEsc}},
            {1.5,
             [&] {
                 second_box = text_at(0, 5, 9);
                 sent_before = sent();
             },
             {'*', '.', 't', 'x', 't', key::kEnter}},
            {20, {}, {key::kAltX}}});
    run_main_loop();
    EXPECT_EQ(first_box, "\xD5 ZMODEM |Enter File Name : ");
    EXPECT_EQ(second_box, "\xD5 ZMODEM ");
    // The exact match also shows that only one cancel went out: eight CANs to stop the far end and
    // ten backspaces to wipe them from its command line.
    EXPECT_EQ(sent_before, std::string(8, '\x18') + std::string(10, '\b'))
        << "Esc cancels the far end's receive";
    // Skipping what was sent before the name was given leaves the send itself. It opens with rz
    // and a ZRQINIT hex header, nine characters up to its type digits.
    const std::string out = sent();
    EXPECT_EQ(out.substr(sent_before.size(), 9),
              "rz\r**\x18"
              "B00");
    EXPECT_NE(out.find("one.txt"), std::string::npos) << "the file was offered";
    EXPECT_EQ(messages, std::vector<std::string>{"Last Message -> PXCREMOTEABORT"});
}

}  // namespace
