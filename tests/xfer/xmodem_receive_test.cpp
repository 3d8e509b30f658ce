/*
 * Runs the receive engines against a simulated sender. A test builds frames and gives them to a
 * SenderPeer; on_byte passes the peer what the receiver puts on the line and queues its answers,
 * while receive() runs one transfer to its end. The checks then look at the result code, the file,
 * last_record and the bytes gathered in sent_. Delayed replies and key presses must be set up
 * before receive(), which returns only when the transfer is over. settle() stands between
 * transfers of one test, so checks on sent_ see the latest transfer alone. Time is simulated and
 * measured in BIOS ticks, about 18.2 a second.
 */
#include "xfer/xmodem_receive.h"

#include <gtest/gtest.h>

#include "pc/key_codes.h"
#include "xfer/line_ops.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using xfer::TransferRecord;

// Four CANs (0x18) and then five backspaces (0x08), which is what the receiver is expected to send
// when it gives up on its own account.
const Bytes kCancel{0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08};

class ReceiveTest : public XferTest {
  protected:
    // The peer is captured by reference, so it has to outlive the transfer. There is one on_byte,
    // so attaching a second peer replaces the first.
    void attach(SenderPeer& peer) {
        on_byte = [this, &peer](uint8_t b) { reply(peer.feed(b)); };
    }
    int16_t receive(uint16_t protocol = xfer::PROTO_XMODEM,
                    int16_t (*engine)(TransferRecord&) = xfer::xmodem_receive,
                    const std::string& name = "in.bin") {
        return transfer(protocol, xfer::DIR_RECEIVE, engine, name);
    }
    // The length is tested first because for a tail longer than b the start position would lie
    // before b.begin().
    static bool ends_with(const Bytes& b, const Bytes& tail) {
        return b.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), b.end() - long(tail.size()));
    }
};

TEST_F(ReceiveTest, HandshakeDecidesCrcOrChecksum) {
    // 300 bytes take three blocks of 128, so the file has 384 bytes. The last 84 are padding, and
    // only the first 300 can be compared with the data.
    Bytes data = pattern(300);
    SenderPeer crc(frames_of(data, 128, true));
    attach(crc);
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(last_record.check, xfer::CHECK_CRC);
    EXPECT_EQ(crc.requests.front(), 'C');
    Bytes got = read_file("in.bin");
    EXPECT_EQ(got.size(), 384u) << "a single-file receive keeps the padding";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    settle();

    // A sender that only answers NAK starts after the fourth request.
    SenderPeer sum(frames_of(data, 128, false));
    // The first three requests are 'C' and go unanswered; the fourth is NAK (0x15), with which the
    // receiver falls back to checksum. An unanswered request costs about three seconds, or 54
    // ticks, so 3 * 53 is a lower bound with a tick of slack per wait.
    sum.ignore_requests(3);
    attach(sum);
    uint32_t t0 = xfer::bios_ticks();
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(last_record.check, xfer::CHECK_SUM);
    EXPECT_EQ(Bytes(sum.requests.begin(), sum.requests.begin() + 4), (Bytes{'C', 'C', 'C', 0x15}));
    EXPECT_GE(xfer::bios_ticks() - t0, 3u * 53);
    EXPECT_EQ(read_file("in.bin").size(), 384u);
}

TEST_F(ReceiveTest, EndsWithoutAnswer) {
    // The retry count does not govern the handshake: even with 2 the receiver sends 15 requests,
    // one per 54-tick wait. That makes 810 ticks, checked to within 16.
    xfer::transfer_defaults().retries = 2;
    uint32_t t0 = xfer::bios_ticks();
    EXPECT_EQ(receive(), PXCTIMEDOUT);
    EXPECT_NEAR(double(xfer::bios_ticks() - t0), 15 * 54, 16);
    EXPECT_EQ(sent_.size(), 15u);
    settle();

    // EOT at once: an empty file.
    SenderPeer empty({});
    attach(empty);
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_TRUE(exists("in.bin"));
    EXPECT_EQ(read_file("in.bin").size(), 0u);
    settle();

    // A CAN as the first byte of a block: no reply.
    reply_after(5'000'000, {0x18});
    EXPECT_EQ(receive(), PXCREMOTEABORT);
    m().advance_ticks(5);
    EXPECT_EQ(sent_, (Bytes{'C'}));
    settle();

    // A stray character before the answer (a sender's own output on its
    // terminal) is dropped without asking again, which would start the
    // sender twice.
    reply_after(5'000'000, {'\r', 'x'});
    // The CAN comes after one second, inside the first three-second wait. A second 'C' in sent_
    // would therefore mean that the stray bytes had cut that wait short.
    reply_after(1'000'000'000, {0x18});
    EXPECT_EQ(receive(), PXCREMOTEABORT);
    EXPECT_EQ(sent_, (Bytes{'C'}));
}

TEST_F(ReceiveTest, TakesOneKBlocksWhateverTheProtocolSetUp) {
    Bytes data = pattern(1100);
    for (uint16_t protocol : {xfer::PROTO_XMODEM, xfer::PROTO_XMODEM_1K, xfer::PROTO_YMODEM}) {
        SenderPeer peer(frames_of(Bytes(data.begin(), data.begin() + 1024), 1024, true));
        std::vector<Bytes> frames = frames_of(data, 1024, true);
        // 1100 bytes leave 76 after the first 1024. They go as block 2 in a short frame padded to
        // 128, so the file gets 1024 + 128 = 1152 bytes and the receiver has to take the block
        // size from each frame, not from the protocol.
        frames[1] = frame(2, Bytes(data.begin() + 1024, data.end()), true, 128);
        SenderPeer mixed(frames);
        attach(mixed);
        ASSERT_EQ(receive(protocol), PXCSUCCESSFUL) << protocol;
        Bytes got = read_file("in.bin");
        ASSERT_EQ(got.size(), 1152u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_EQ(last_record.blocks_done, 2u);
        settle();
    }
}

TEST_F(ReceiveTest, BadBlockIsRefusedAfterSilenceAndTheRepeatAccepted) {
    Bytes data = pattern(256);
    std::vector<Bytes> frames = frames_of(data, 128, true);
    SenderPeer peer(frames);
    bool spoiled = false;
    on_byte = [&](uint8_t b) {
        Bytes out = peer.feed(b);
        // Byte 1 of a frame is its block number. The size test keeps the index valid for empty and
        // one-byte answers, and spoiled limits the damage to the first sending of block 2, so that
        // the repeat is good.
        if (!spoiled && out.size() > 100 && out[1] == 2) {
            out[50] ^= 0x01;
            spoiled = true;
        }
        reply(out);
    };
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("in.bin"), data);
    // The receiver can return while its last bytes are still leaving the port; a few ticks let
    // them reach sent_.
    m().advance_ticks(5);
    Parsed p = parse(sent_, true);
    // 'C', ACK, NAK, ACK, ACK for the EOT
    EXPECT_EQ(p.controls, (Bytes{'C', 0x06, 0x15, 0x06, 0x06}));
}

TEST_F(ReceiveTest, RepeatedBlockIsAcknowledgedAndNotWritten) {
    // A whole number of blocks, so there is no padding and the file can be compared with the data
    // directly. Four frames come in, but three blocks are counted and written.
    Bytes data = pattern(384);
    const std::vector<Bytes> blocks = frames_of(data, 128, true);
    // Block 2 comes twice, as after a lost ACK.
    std::vector<Bytes> frames;
    for (size_t i = 0; i < blocks.size(); ++i) {
        frames.push_back(blocks[i]);
        if (i == 1) frames.push_back(blocks[i]);
    }
    SenderPeer peer(frames);
    attach(peer);
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("in.bin"), data);
    EXPECT_EQ(last_record.blocks_done, 3u);
}

TEST_F(ReceiveTest, AllRetriesFailingEndsWithTheLastError) {
    xfer::transfer_defaults().retries = 3;
    Bytes bad = frame(1, pattern(128), true);
    bad[60] ^= 0x40;
    // Five bad copies are more than the three attempts allowed, so the receiver ends by its own
    // count and not because the sender ran dry.
    SenderPeer peer({bad, bad, bad, bad, bad});
    attach(peer);
    EXPECT_EQ(receive(), PXCBADBLOCKCHECK);
    m().advance_ticks(5);
    EXPECT_TRUE(ends_with(sent_, kCancel));
    EXPECT_EQ(read_file("in.bin").size(), 0u);
}

TEST_F(ReceiveTest, BlockNumbersWrapPast255) {
    // 258 blocks are numbered 1 to 255, then 0, 1 and 2, which carries the expected number past
    // the one-byte limit and on into reused numbers.
    Bytes data = pattern(258 * 128);
    SenderPeer peer(frames_of(data, 128, true));
    attach(peer);
    ASSERT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_EQ(read_file("in.bin"), data);
}

TEST_F(ReceiveTest, CtrlXInTheMiddleCancels) {
    Bytes data = pattern(2048);
    SenderPeer peer(frames_of(data, 128, true));
    int acks = 0;
    on_byte = [&](uint8_t b) {
        // The short circuit counts ACKs only. From the third one on the peer gets nothing, so
        // block 4 never comes and the key has to end the wait for it.
        if (b == 0x06 && ++acks == 3) m().keyboard().press(pc::key::kCtrlX);
        if (acks < 3) reply(peer.feed(b));
    };
    EXPECT_EQ(receive(), PXCLOCALABORT);
    m().advance_ticks(5);
    EXPECT_TRUE(ends_with(sent_, kCancel));
    EXPECT_EQ(read_file("in.bin").size(), 3u * 128) << "what came is kept";
}

TEST_F(ReceiveTest, CarrierLossWithWatchOn) {
    xfer::transfer_defaults().options = xfer::OPT_CARRIER_WATCH;
    Bytes data = pattern(1024);
    SenderPeer peer(frames_of(data, 128, true));
    int acks = 0;
    on_byte = [&](uint8_t b) {
        // In the modem status register 0x80 is carrier detect. 0x30 leaves DSR and CTS on, so the
        // carrier alone is lost.
        if (b == 0x06 && ++acks == 2) uart().msr = 0x30;
        reply(peer.feed(b));
    };
    EXPECT_EQ(receive(), PXCNOCARRIER);
    // The carrier is looked at before each block: block 3 was on its way.
    EXPECT_EQ(read_file("in.bin").size(), 384u);
}

TEST_F(ReceiveTest, SenderThatHangsUpMidWaitEndsItWithinASecond) {
    xfer::transfer_defaults().options = xfer::OPT_CARRIER_WATCH;
    using Engine = int16_t (*)(TransferRecord&);
    const Bytes block1 = frame(1, pattern(1024), true);
    struct Case {
        const char* what;
        uint16_t protocol;
        Engine engine;
        size_t sent;  // bytes of block 1 before the carrier drops
    } cases[] = {
        {"handshake", xfer::PROTO_XMODEM_1K, xfer::xmodem_receive, 0},
        {"block header", xfer::PROTO_XMODEM_1K, xfer::xmodem_receive, 2},
        {"block data", xfer::PROTO_XMODEM_1K, xfer::xmodem_receive, 600},
        {"streaming handshake", xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_receive, 0},
        {"streaming block data", xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_receive, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uart().msr = 0xB0;
        uint32_t dropped = 0;
        bool asked = false;
        on_byte = [&](uint8_t b) {
            // Only the first request is answered, so a repeated one can neither restart the block
            // nor move the time in dropped.
            if (asked || (b != 'C' && b != 'G')) return;
            asked = true;
            reply(Bytes(block1.begin(), block1.begin() + long(c.sent)));
            uart().msr = 0x30;
            dropped = xfer::bios_ticks();
        };
        EXPECT_EQ(receive(c.protocol, c.engine), PXCNOCARRIER);
        // 11 ticks are about 0.6 seconds, far less than the three seconds that one handshake wait
        // takes.
        EXPECT_LE(xfer::bios_ticks() - dropped, 11u);
        settle();
    }

    // What the sender sent before it hung up still comes: a block whose
    // last bytes arrive after the carrier has dropped is taken.
    uart().msr = 0xB0;
    bool asked = false;
    on_byte = [&](uint8_t b) {
        if (asked || b != 'C') return;
        asked = true;
        reply(Bytes(block1.begin(), block1.begin() + 600));
        uart().msr = 0x30;
        // The rest of the block comes 200 ms, under 4 ticks, after the drop, within the time the
        // receiver still listens. The block is written, yet the result stays PXCNOCARRIER because
        // no EOT followed.
        reply_after(200 * 1'000'000, Bytes(block1.begin() + 600, block1.end()));
    };
    EXPECT_EQ(receive(xfer::PROTO_XMODEM_1K, xfer::xmodem_receive), PXCNOCARRIER);
    EXPECT_EQ(read_file("in.bin").size(), 1024u);
    settle();

    // A far end that takes DSR with the carrier is gone: nothing more can
    // come once the UART's receiver is empty.
    struct Gone {
        const char* what;
        uint8_t lsr;
        uint32_t min_ticks, max_ticks;
    } gone[] = {
        {"receiver empty", 0x60, 1, 4},
        {"receiver still holding a byte", 0x61, 9, 12},
    };
    for (const auto& g : gone) {
        SCOPED_TRACE(g.what);
        uart().msr = 0xB0;
        uint32_t dropped = 0;
        asked = false;
        on_byte = [&](uint8_t b) {
            if (asked || b != 'C') return;
            asked = true;
            reply(Bytes(block1.begin(), block1.begin() + 600));
            uart().msr = 0x00;
            uart().lsr = g.lsr;
            dropped = xfer::bios_ticks();
        };
        EXPECT_EQ(receive(xfer::PROTO_XMODEM_1K, xfer::xmodem_receive), PXCNOCARRIER);
        EXPECT_GE(xfer::bios_ticks() - dropped, g.min_ticks);
        EXPECT_LE(xfer::bios_ticks() - dropped, g.max_ticks);
        // Clears the data-ready bit again, so that it does not reach into whatever runs next on
        // this port.
        uart().lsr = 0x60;
        settle();
    }
}

TEST_F(ReceiveTest, FailedWriteCancelsAndReportsIt) {
    SenderPeer peer(frames_of(pattern(512), 128, true));
    attach(peer);
    // Declared outside the braces because the size limit has to end with them, before the checks
    // below run.
    int16_t result;
    {
        // The file may not grow past two blocks: the third block's write fails.
        FileSizeLimit limit(256);
        result = receive();
    }
    EXPECT_EQ(result, PXCUNABLETOOPENFILE);
    m().advance_ticks(5);
    EXPECT_TRUE(ends_with(sent_, kCancel));
    // The 'C' shows that the handshake took place, so the error code comes from the failed write
    // and not from opening the file.
    EXPECT_EQ(parse(sent_, true).controls.front(), 'C');
}

TEST_F(ReceiveTest, TypedNameThatIsNoPlainFileIsRefusedAtOnce) {
    for (Special k : kSpecials) {
        SCOPED_TRACE(special_name(k));
        // The previous round leaves its object or the received file under this name, and it would
        // stand in the way of the next one.
        std::filesystem::remove_all("in.bin");
        if (!make_special(k, "in.bin", path("outside"))) {
            // A device is the one kind the test may be unable to create; failure to make another
            // kind fails the test.
            ASSERT_EQ(k, Special::Device) << "cannot make it";
            continue;
        }
        SenderPeer peer(frames_of(pattern(300), 128, true));
        attach(peer);
        // A hard link is accepted, but the name gets a new file. The other name keeps its four
        // bytes and its link count falls to 1.
        if (k == Special::HardLink) {
            ASSERT_EQ(receive(), PXCSUCCESSFUL);
            Bytes got = read_file("in.bin");
            EXPECT_EQ(got.size(), 384u) << "the name has the received file";
            EXPECT_EQ(read_file("outside"), (Bytes{'k', 'e', 'e', 'p'})) << "written through";
            EXPECT_EQ(std::filesystem::hard_link_count("outside"), 1u);
        } else {
            const uint32_t before = xfer::bios_ticks();
            EXPECT_EQ(receive(), PXCUNABLETOOPENFILE);
            EXPECT_LE(xfer::bios_ticks() - before, 1u) << "not at once";
            EXPECT_TRUE(sent_.empty()) << "nothing asked of the sender";
        }
        settle();
    }
}

TEST_F(ReceiveTest, StreamingReceiveAndItsFirstError) {
    Bytes data = pattern(5000);
    SenderPeer peer(frames_of(data, 1024, true), true);
    attach(peer);
    ASSERT_EQ(receive(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_receive), PXCSUCCESSFUL);
    Bytes got = read_file("in.bin");
    EXPECT_EQ(got.size(), 5120u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    m().advance_ticks(5);
    EXPECT_EQ(sent_, (Bytes{'G', 0x06})) << "only the request and the EOT's ACK";
    settle();

    std::vector<Bytes> frames = frames_of(data, 1024, true);
    // The damage is in the third block, so 2 * 1024 = 2048 bytes are already written. Streaming
    // has no repeat: one NAK and the cancel bytes end it at once.
    frames[2][500] ^= 0x10;
    SenderPeer bad(frames, true);
    attach(bad);
    EXPECT_EQ(receive(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_receive), PXCBADBLOCKCHECK);
    m().advance_ticks(5);
    Bytes expect{'G', 0x15};
    expect.insert(expect.end(), kCancel.begin(), kCancel.end());
    EXPECT_EQ(sent_, expect);
    EXPECT_EQ(read_file("in.bin").size(), 2048u);
}

TEST_F(ReceiveTest, SetUpFailuresLeaveTheLineAlone) {
    EXPECT_EQ(receive(xfer::PROTO_XMODEM, xfer::xmodem_receive, path("no/such/dir/f")),
              PXCUNABLETOOPENFILE);
    EXPECT_EQ(uart().lcr, 0x1A);
    EXPECT_TRUE(sent_.empty());

    // A receive queue of 1000 bytes cannot hold a 1024-byte block, so the 1K protocol is refused
    // before the line is changed. The same port is still enough for plain XMODEM.
    open_port(1000);
    EXPECT_EQ(receive(xfer::PROTO_XMODEM_1K), PXCRECEIVEQUEUETOOSMALL);
    EXPECT_EQ(uart().lcr, 0x1A);
    SenderPeer peer(frames_of(pattern(100), 128, true));
    attach(peer);
    EXPECT_EQ(receive(xfer::PROTO_XMODEM), PXCSUCCESSFUL);
}

TEST_F(ReceiveTest, LineIsEightBitsDuringAndPutBackAfter) {
    serial::flow_xon_xoff(port(), true);
    SenderPeer peer(frames_of(pattern(100), 128, true));
    attach(peer);
    // Both start with the value that fails the checks below, so the test cannot pass if inspect is
    // never called.
    uint8_t during = 0;
    bool xon_during = true;
    inspect = [&](TransferRecord&) {
        during = uart().lcr;
        xon_during = port().has_flow(serial::FL_XONXOFF);
    };
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    // In the line control register 0x03 is eight data bits without parity, and 0x1A is seven bits
    // with even parity, the setting that has to come back. XON/XOFF has to be off meanwhile
    // because block data may contain those two byte values.
    EXPECT_EQ(during, 0x03);
    EXPECT_FALSE(xon_during);
    EXPECT_EQ(uart().lcr, 0x1A);
    EXPECT_TRUE(port().has_flow(serial::FL_XONXOFF));
    settle();

    // Also after a local abort.
    press_after(100'000'000, pc::key::kCtrlX);
    EXPECT_EQ(receive(), PXCLOCALABORT);
    EXPECT_EQ(uart().lcr, 0x1A);
    EXPECT_TRUE(port().has_flow(serial::FL_XONXOFF));
}

TEST_F(ReceiveTest, WaitByteWithNoTicksTimesOutEvenWithAByteWaiting) {
    reply(Bytes{0x41});
    m().advance_ticks(1);
    ASSERT_FALSE(port().rx_queue.empty());
    // With zero ticks the wait gives up before it looks at the queue. The peek that follows proves
    // that the byte was not taken.
    EXPECT_EQ(xfer::xfer_wait_byte(port(), 0, nullptr, 0), PXCTIMEDOUT);
    EXPECT_EQ(xfer::com_rx_peek(port(), 0), 0x41);
    // Index 1 is past the single queued byte and is a bad parameter; on an empty queue even index
    // 0 reports an empty queue instead.
    EXPECT_EQ(xfer::com_rx_peek(port(), 1), PXCINVALIDPARAMETER);
    EXPECT_EQ(xfer::xfer_wait_byte(port(), 1, nullptr, 0), 0x41);
    EXPECT_EQ(xfer::com_rx_peek(port(), 0), PXCQUEUEISEMPTY);
}

}  // namespace
