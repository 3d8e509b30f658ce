/*
 * Runs the batch send and receive engines against scripted far ends on a simulated serial port.
 * Each byte the engine puts on the line goes to on_byte, which hands it to a peer object and
 * queues the peer's answer with reply, so the two sides advance in turn while the engine call
 * blocks. Receive tests follow a Dialogue script, and send tests use a ReceiverPeer that has to be
 * started by a delayed request byte. The tests then compare the result code, the bytes sent and
 * the files left in the test's own directory.
 */
#include "xfer/batch.h"

#include <gtest/gtest.h>

#include "xfer/display.h"
#include "xfer/line_ops.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using xfer::TransferRecord;

// Four CAN bytes and then five backspaces, which the engine sends last when it gives up on a
// transfer.
const Bytes kCancel{0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08};

class BatchTest : public XferTest {
  protected:
    // No name is passed: the files are named by the headers that arrive.
    int16_t receive(bool streaming = false) {
        return transfer(streaming ? xfer::PROTO_YMODEM_G : xfer::PROTO_YMODEM_BATCH,
                        xfer::DIR_RECEIVE,
                        streaming ? xfer::ymodem_g_batch_receive : xfer::ymodem_batch_receive);
    }
    int16_t send(const std::string& spec, bool streaming = false) {
        return transfer(streaming ? xfer::PROTO_YMODEM_G : xfer::PROTO_YMODEM_BATCH, xfer::DIR_SEND,
                        streaming ? xfer::ymodem_g_batch_send : xfer::ymodem_batch_send, spec);
    }
    // The lambda keeps a reference to d, so d must outlive its use. Tests that go on to another
    // Dialogue call settle() first, which clears on_byte.
    void follow(Dialogue& d) {
        on_byte = [this, &d](uint8_t b) { reply(d.feed(b)); };
    }
    // The size test comes first because stepping back from b.end() past its beginning would be
    // undefined.
    static bool ends_with(const Bytes& b, const Bytes& tail) {
        return b.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), b.end() - long(tail.size()));
    }
};

// The far end of a batch send: a receiver that acknowledges a header and
// then asks for the data, as lrzsz's rb does.
struct BatchReceiverPeer {
    // Expects two CRC bytes after the data. A plain ReceiverPeer would answer a header with ACK
    // alone, and the sender would then lack the 'C' that asks for data. The same pair after an EOT
    // asks for the next header.
    ReceiverPeer peer{true};
    BatchReceiverPeer() {
        peer.on_frame = [](const Parsed::Frame& f, int) {
            return f.block == 0 ? Bytes{0x06, 'C'} : Bytes{0x06};
        };
        peer.on_eot = [](int) { return Bytes{0x06, 'C'}; };
    }
};

// The pattern picks three of the four files, in name order, and one of them is empty and has a
// space in its name.
TEST_F(BatchTest, SendsEveryMatchingFileWithHeadersAndTheEmptyHeader) {
    write_file("a.txt", pattern(1500, 1));
    write_file("b c.txt", {});
    write_file("c.txt", pattern(3000, 3));
    write_file("d.doc", pattern(10));
    BatchReceiverPeer rb;
    on_byte = [this, &rb](uint8_t b) { reply(rb.peer.feed(b)); };
    // The peer only answers, so the first 'C' has to be scheduled before the blocking send.
    reply_after(10'000'000, {'C'});
    ASSERT_EQ(send(path("*.txt")), PXCSUCCESSFUL);
    // Lets bytes still on their way reach the peer before its frames are examined.
    m().advance_ticks(5);

    std::vector<std::string> names;
    std::vector<Bytes> files;
    for (const auto& f : rb.peer.frames) {
        // Block 0 marks a header here. This holds only while no file is long enough for its block
        // number to wrap from 255 to 0.
        if (f.block == 0) {
            // Building the string from a char pointer stops at the first NUL, which leaves the
            // name without the size text.
            names.emplace_back(reinterpret_cast<const char*>(f.data.data()));
            files.emplace_back();
        } else {
            files.back().insert(files.back().end(), f.data.begin(), f.data.end());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b c.txt", "c.txt", ""}));
    // Blocks go out whole and 1500 is no multiple of 128, so padding follows the data and is cut
    // off before comparing.
    files[0].resize(1500);
    EXPECT_EQ(files[0], pattern(1500, 1));
    EXPECT_TRUE(files[1].empty());
    files[2].resize(3000);
    EXPECT_EQ(files[2], pattern(3000, 3));
    EXPECT_EQ(rb.peer.frames.back().data, Bytes(128, 0)) << "the end-of-batch header";

    // The header of the 1500-byte file.
    Bytes expect = {'a', '.', 't', 'x', 't', 0, '1', '5', '0', '0', 0};
    // After the size come only zeros, with no date or mode field.
    expect.resize(128, 0);
    EXPECT_EQ(rb.peer.frames[0].data, expect);
}

TEST_F(BatchTest, HeaderWithNoReplyIsSentAgainBeforeAnyData) {
    write_file("a.txt", pattern(300, 1));
    BatchReceiverPeer rb;
    // The first header reaches the receiver short of a byte: it says nothing.
    rb.peer.on_frame = [n = 0](const Parsed::Frame& f, int) mutable {
        if (f.block != 0) return Bytes{0x06};
        return n++ == 0 ? Bytes{} : Bytes{0x06, 'C'};
    };
    on_byte = [this, &rb](uint8_t b) { reply(rb.peer.feed(b)); };
    reply_after(10'000'000, {'C'});
    ASSERT_EQ(send(path("a.txt")), PXCSUCCESSFUL);
    // Stops the test here if frames are lacking, as the next lines index the first three.
    ASSERT_GE(rb.peer.frames.size(), 3u);
    EXPECT_EQ(rb.peer.frames[0].block, 0);
    EXPECT_EQ(rb.peer.frames[1].block, 0) << "the header again, not data";
    EXPECT_EQ(rb.peer.frames[2].block, 1);
}

// The failure is reported without waiting for a receiver, hence the limit of less than two ticks.
TEST_F(BatchTest, SpecificationMatchingNothingSendsNothing) {
    uint32_t t0 = xfer::bios_ticks();
    EXPECT_EQ(send(path("*.none")), PXCUNABLETOOPENFILE);
    EXPECT_LT(xfer::bios_ticks() - t0, 2u);
    m().advance_ticks(5);
    EXPECT_TRUE(sent_.empty());
}

// The first send has no peer at all. In the second a single CAN, arriving in place of the start
// request, is enough to end it.
TEST_F(BatchTest, SenderEndsOnSilenceOrCancel) {
    write_file("a.txt", pattern(10));
    EXPECT_EQ(send(path("a.txt")), PXCNOREMOTERESPONSE);
    reply_after(10'000'000, {0x18});
    EXPECT_EQ(send(path("a.txt")), PXCREMOTEABORT);
}

TEST_F(BatchTest, ReceivesFilesUnderTheLastComponentCutToTheirSize) {
    Bytes a = pattern(1500, 1), b = pattern(700, 2);
    // Only the first number of the size text counts. The 1500 bytes arrive as two blocks of 1024
    // and the file is cut from 2048 back to 1500.
    Dialogue d(ymodem_script({{"dir/part/a.txt", "1500 14000000000 100644", a},
                              {"C:\\DL\\b b.bin", "", b},
                              {"empty", "0", {}}}));
    follow(d);
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(read_file("a.txt"), a);
    Bytes got = read_file("b b.bin");
    EXPECT_EQ(got.size(), 1024u) << "no size: whole blocks";
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.begin()));
    // A file of size 0 has no data block, only an EOT, and must still be created.
    EXPECT_TRUE(exists("empty"));
    EXPECT_FALSE(exists("dir"));
    EXPECT_EQ(last_record.check, xfer::CHECK_CRC);
}

// A name is reduced to what follows its last slash, backslash or colon. An empty result means
// refusal, which the receiver turns into a cancel.
TEST_F(BatchTest, RefusesNamesThatCouldLeaveTheDirectory) {
    EXPECT_EQ(xfer::batch_safe_name("../../etc/passwd"), "passwd");
    EXPECT_EQ(xfer::batch_safe_name("a\\b:c"), "c");
    // The literal is split after \x01 because a following b would be read as another hex digit of
    // the escape.
    for (const char* bad : {"..", ".", "dir/", "x/..",
                            "a\x01"
                            "b",
                            "tab\there", "del\x7f"}) {
        EXPECT_EQ(xfer::batch_safe_name(bad), "") << bad;
        Dialogue d(ymodem_script({{bad, "5", pattern(5)}}));
        follow(d);
        EXPECT_EQ(receive(), PXCUNABLETOOPENFILE) << bad;
        m().advance_ticks(5);
        EXPECT_TRUE(ends_with(sent_, kCancel)) << bad;
        // Detaches d before it goes out of scope and drops leftover bytes that would disturb the
        // next round.
        settle();
    }
}

// The name passes as a plain one, so the refusal has to come from what already stands under it.
TEST_F(BatchTest, DoesNotWriteThroughASymbolicLink) {
    std::filesystem::create_directory(path("elsewhere"));
    write_file("elsewhere/target", {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(path("elsewhere/target"), path("evil"));
    Dialogue d(ymodem_script({{"evil", "5", pattern(5)}}));
    follow(d);
    EXPECT_EQ(receive(), PXCUNABLETOOPENFILE);
    EXPECT_EQ(read_file("elsewhere/target"), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(BatchTest, NameThatIsNoPlainFileIsRefusedOrGetsAFileOfItsOwn) {
    for (bool streaming : {false, true}) {
        for (Special k : kSpecials) {
            SCOPED_TRACE(std::string(special_name(k)) + (streaming ? ", streaming" : ""));
            // Clears what the previous round made, since the special files cannot be created over
            // an existing name.
            std::filesystem::remove_all("x");
            std::filesystem::remove_all(path("outside"));
            if (!make_special(k, "x", path("outside"))) {
                // Only the device node may fail to be made, as that depends on the rights of the
                // user running the test.
                ASSERT_EQ(k, Special::Device) << "cannot make it";
                continue;
            }
            Bytes data = pattern(300);
            Dialogue d(streaming ? ymodem_g_script({{"x", "300", data}})
                                 : ymodem_script({{"x", "300", data}}));
            follow(d);
            if (k == Special::HardLink) {
                ASSERT_EQ(receive(streaming), PXCSUCCESSFUL);
                EXPECT_EQ(read_file("x"), data);
                EXPECT_EQ(read_file("outside"), (Bytes{'k', 'e', 'e', 'p'})) << "written through";
                // The count falls from 2 to 1, so x was given a new file and the shared one was
                // not rewritten.
                EXPECT_EQ(std::filesystem::hard_link_count("outside"), 1u);
            } else {
                const uint32_t before = xfer::bios_ticks();
                EXPECT_EQ(receive(streaming), PXCUNABLETOOPENFILE);
                EXPECT_LE(xfer::bios_ticks() - before, 2u) << "not at once";
                m().advance_ticks(5);
                EXPECT_TRUE(ends_with(sent_, kCancel));
            }
            settle();
        }
    }
}

// Step 2 of the script answers the first data request. Inserting there makes that 'C' bring the
// header again, and only a further 'C' from the receiver draws the data.
TEST_F(BatchTest, RepeatedHeaderAfterALostAckIsAnsweredAgain) {
    Bytes a = pattern(200);
    std::vector<Dialogue::Step> s = ymodem_script({{"a", "200", a}});
    // The sender missed our ACK and takes our data request for a refusal.
    s.insert(s.begin() + 2, {'C', header("a", "200", true)});
    Dialogue d(s);
    follow(d);
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("a"), a);
}

TEST_F(BatchTest, StreamingBatchBothWaysAndItsFirstError) {
    Bytes a = pattern(3000, 4), b = pattern(10, 5);
    Dialogue d(ymodem_g_script({{"a", "3000", a}, {"b", "10", b}}));
    follow(d);
    ASSERT_EQ(receive(true), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("a"), a);
    EXPECT_EQ(read_file("b"), b);
    m().advance_ticks(5);
    Parsed p = parse(sent_, true);
    // For each file there is a 'G' for the header, a 'G' for the data and an ACK for the EOT. The
    // last 'G' fetches the empty header.
    EXPECT_EQ(p.controls, (Bytes{'G', 'G', 0x06, 'G', 'G', 0x06, 'G'}))
        << "headers are not answered";
    settle();

    std::vector<Dialogue::Step> s = ymodem_g_script({{"a", "3000", a}});
    // A 1K frame is 3 + 1024 + 2 = 1029 bytes, so this index is byte 700 of the second frame,
    // within its data.
    s[1].send[1029 + 700] ^= 0x20;  // in the second data block
    Dialogue bad(s);
    follow(bad);
    EXPECT_EQ(receive(true), PXCBADBLOCKCHECK);
    m().advance_ticks(5);
    Bytes tail{0x15};
    tail.insert(tail.end(), kCancel.begin(), kCancel.end());
    EXPECT_TRUE(ends_with(sent_, tail));
    // The block received before the error stays in the file.
    EXPECT_EQ(read_file("a").size(), 1024u);
    settle();

    // Sending: one header, not waited for, then the stream.
    write_file("s.bin", a);
    ReceiverPeer g(true);
    g.on_frame = [](const Parsed::Frame& f, int) { return f.block == 0 ? Bytes{'G'} : Bytes{}; };
    g.on_eot = [](int) { return Bytes{0x06, 'G'}; };
    on_byte = [this, &g](uint8_t c) { reply(g.feed(c)); };
    reply_after(10'000'000, {'G'});
    ASSERT_EQ(send(path("s.bin"), true), PXCSUCCESSFUL);
    m().advance_ticks(5);
    // A header, two blocks of 1024, eight of 128 for the remaining 952 bytes, and the empty
    // header.
    ASSERT_EQ(g.frames.size(), 1u + 2u + 8u + 1u);
    EXPECT_EQ(g.frames.front().block, 0);
    EXPECT_EQ(g.frames.back().data, Bytes(128, 0));
}

// Cell (10, 50) lies inside the area of the status box, rows 8 to 22 and columns 39 to 79, so
// drawing there would change it. One retry keeps the wait for a sender short.
TEST_F(BatchTest, HeaderHandshakeFailureDrawsNothing) {
    xfer::transfer_defaults().display = xfer::status_box;
    term::scr_set_mode(3);
    uint16_t before = m().memory().peek16(term::scr_cell_address(10, 50).linear());
    xfer::transfer_defaults().retries = 1;
    EXPECT_EQ(receive(), PXCTIMEDOUT);
    EXPECT_EQ(m().memory().peek16(term::scr_cell_address(10, 50).linear()), before);
}

}  // namespace
