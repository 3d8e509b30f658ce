/*
 * Runs the send engines against a simulated receiver. attach() connects a ReceiverPeer and
 * schedules its start request; send() then writes the file and runs one transfer to its end, while
 * the peer collects frames and answers through on_frame and on_eot. The checks compare the peer's
 * frames, EOT count and control bytes with the result code and last_record. The peer and its
 * policies must be in place before send(), which does not return until the transfer is over.
 * on_frame counts frames from 0, but on_eot counts EOTs from 1.
 */
#include "xfer/xmodem_send.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "pc/key_codes.h"
#include "xfer/line_ops.h"
#include "xfer_fixture.h"

namespace {

using namespace xfertest;
using namespace codes;
using xfer::TransferRecord;

// One millisecond in the nanoseconds that reply_after and press_after take.
constexpr int64_t kMs = 1'000'000;

class SendTest : public XferTest {
  protected:
    // A receiver on the far end that starts with `request` and answers as
    // the peer's policies say.
    void attach(ReceiverPeer& peer, uint8_t request) {
        on_byte = [this, &peer](uint8_t b) { reply(peer.feed(b)); };
        reply_after(20 * kMs, {request});
    }
    int16_t send(uint16_t protocol, int16_t (*engine)(TransferRecord&), const Bytes& data) {
        write_file("out.bin", data);
        return transfer(protocol, xfer::DIR_SEND, engine, "out.bin");
    }
};

// frame_sizes is the expected order of data sizes. The 1K engines send 1024-byte blocks while at
// least that much is left and the rest in blocks of 128: 1100 gives 1024 and 128, but 300 gives
// three of 128. An empty file gives no frame at all, just the EOT.
struct PlanCase {
    const char* name;
    uint16_t protocol;
    int16_t (*engine)(TransferRecord&);
    size_t size;
    std::vector<size_t> frame_sizes;
};

TEST_F(SendTest, BlockPlansPaddingAndEnd) {
    const PlanCase cases[] = {
        {"xmodem empty", xfer::PROTO_XMODEM, xfer::xmodem_send, 0, {}},
        {"xmodem 128", xfer::PROTO_XMODEM, xfer::xmodem_send, 128, {128}},
        {"xmodem 129", xfer::PROTO_XMODEM, xfer::xmodem_send, 129, {128, 128}},
        {"1k 1100", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, 1100, {1024, 128}},
        {"1k 3072", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, 3072, {1024, 1024, 1024}},
        {"1k 300", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, 300, {128, 128, 128}},
        {"ymodem 1025", xfer::PROTO_YMODEM, xfer::ymodem_send, 1025, {1024, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverPeer peer(true);
        attach(peer, 'C');
        Bytes data = pattern(c.size);
        ASSERT_EQ(send(c.protocol, c.engine, data), PXCSUCCESSFUL);
        std::vector<size_t> sizes;
        for (auto& f : peer.frames) sizes.push_back(f.data.size());
        EXPECT_EQ(sizes, c.frame_sizes);
        Bytes got = peer.data();
        // The data must be at least as long as the file before the padding can be located: for 129
        // bytes, 256 arrive and the last 127 must be zero.
        ASSERT_GE(got.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        // Padding is zeros, not 1Ah.
        EXPECT_TRUE(std::all_of(got.begin() + long(data.size()), got.end(),
                                [](uint8_t b) { return b == 0; }));
        for (size_t i = 0; i < peer.frames.size(); ++i) {
            // Numbering starts at 1, since 0 is the number of a YMODEM header block.
            EXPECT_EQ(peer.frames[i].block, uint8_t(i + 1));
            EXPECT_TRUE(peer.frames[i].check_ok);
        }
        EXPECT_EQ(peer.eots, 1);
        EXPECT_EQ(last_record.blocks_done, c.frame_sizes.size());
        EXPECT_EQ(last_record.blocks_total, c.frame_sizes.size());
        settle();
    }
}

TEST_F(SendTest, FirstStartRequestDecidesTheCheck) {
    struct Case {
        Bytes requests;
        bool crc;
    } cases[] = {
        {{0x15}, false}, {{'C'}, true}, {{'C', 'C', 'C'}, true}, {{'G', 'x', 0x15, 'C'}, false}};
    for (const auto& c : cases) {
        ReceiverPeer peer(c.crc);
        on_byte = [this, &peer](uint8_t b) { reply(peer.feed(b)); };
        // The bytes of a case arrive in one go. In the last one 'G' and 'x' are passed over, NAK
        // selects checksum, and the 'C' behind it is too late to change that. If it stayed queued
        // it would be read as the answer to block 1 and cause a repeat.
        reply_after(10 * kMs, c.requests);
        ASSERT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(200)), PXCSUCCESSFUL);
        EXPECT_EQ(last_record.check, c.crc ? xfer::CHECK_CRC : xfer::CHECK_SUM);
        // Requests that waited are discarded with block 1: no block goes twice.
        ASSERT_EQ(peer.frames.size(), 2u);
        EXPECT_TRUE(peer.frames[0].check_ok && peer.frames[1].check_ok);
        settle();
    }
}

TEST_F(SendTest, AnAnswerToBlockOneThatComesWhileItIsQueuedIsItsAnswer) {
    // On a fast line the receiver's ACK can be in before the sender has
    // finished queuing block 1. Here a small transmit queue keeps the sender
    // queuing while the frame is already on its way, and the receiver
    // answers block 1 as soon as it starts.
    open_port(4000, 256);
    ReceiverPeer peer(true);
    // Block 1 is acknowledged by on_byte below when its STX (0x02) arrives, so the peer itself
    // stays silent for that frame.
    peer.on_frame = [](const Parsed::Frame&, int index) {
        return index == 0 ? Bytes{} : Bytes{0x06};
    };
    on_byte = [&](uint8_t b) {
        if (b == 0x02 && peer.frames.empty()) reply(0x06);
        reply(peer.feed(b));
    };
    reply_after(20 * kMs, {'C'});
    const uint32_t t0 = xfer::bios_ticks();
    ASSERT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(3000)), PXCSUCCESSFUL);
    EXPECT_EQ(std::count_if(peer.frames.begin(), peer.frames.end(),
                            [](const Parsed::Frame& f) { return f.block == 1; }),
              1);
    // A lost ACK would cost a full reply wait, about 269 ticks or 15 seconds, before block 1 went
    // out again. Staying below that shows that the early ACK was used.
    EXPECT_LT(xfer::bios_ticks() - t0, 270u) << "block 1's answer was thrown away";
}

TEST_F(SendTest, EndOfFileAnswersPerEngine) {
    // A receiver that refuses the first two EOTs.
    auto nak_twice = [](int n) { return n <= 2 ? Bytes{0x15} : Bytes{0x06}; };
    ReceiverPeer x(true);
    x.on_eot = nak_twice;
    attach(x, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(10)), PXCSUCCESSFUL);
    m().advance_ticks(5);
    // The plain engine repeats the EOT once and then takes the transfer as done, although the
    // second EOT was refused as well.
    EXPECT_EQ(x.eots, 2);
    settle();

    ReceiverPeer k(true);
    k.on_eot = nak_twice;
    attach(k, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(10)), PXCSUCCESSFUL);
    m().advance_ticks(5);
    // The 1K engine goes on after the second refusal, and its third EOT gets the ACK.
    EXPECT_EQ(k.eots, 3);
    settle();

    // An EOT that was thrown away is sent again after the reply wait.
    using Engine = int16_t (*)(TransferRecord&);
    for (auto [protocol, engine] :
         {std::pair<uint16_t, Engine>{xfer::PROTO_XMODEM, xfer::xmodem_send},
          std::pair<uint16_t, Engine>{xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send}}) {
        ReceiverPeer lossy(true);
        lossy.on_eot = [](int n) { return n == 1 ? Bytes{} : Bytes{0x06}; };
        attach(lossy, 'C');
        EXPECT_EQ(send(protocol, engine, pattern(10)), PXCSUCCESSFUL);
        m().advance_ticks(5);
        EXPECT_EQ(lossy.eots, 2);
        settle();

        // A receiver that never answers: one repeat, then two seconds of
        // silence in all, and still a success.
        ReceiverPeer mute(true);
        uint32_t first_eot = 0;
        mute.on_eot = [&](int n) {
            if (n == 1) first_eot = xfer::bios_ticks();
            return Bytes{};
        };
        attach(mute, 'C');
        EXPECT_EQ(send(protocol, engine, pattern(10)), PXCSUCCESSFUL);
        // Two seconds are 36.4 ticks, so 37 is the limit for both EOT waits together. Silence here
        // is no failure because the blocks themselves were acknowledged.
        EXPECT_LE(xfer::bios_ticks() - first_eot, 37u);
        EXPECT_EQ(mute.eots, 2);
        settle();
    }
}

TEST_F(SendTest, HandshakeEndsOnSilenceCancelOrCtrlX) {
    EXPECT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(10)), PXCNOREMOTERESPONSE);
    EXPECT_TRUE(sent_.empty());

    reply_after(10 * kMs, {'G', 0x18});  // 'G' is just another byte to this engine
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(10)), PXCREMOTEABORT);
    EXPECT_TRUE(sent_.empty()) << "no EOT after an early end";

    // The key comes 90 ms before the 'x', which is no start request, so nothing can start the
    // transfer. This time the sender ends it itself and has to send the cancel bytes, unlike the
    // two cases above, where the line stays empty.
    press_after(10 * kMs, pc::key::kCtrlX);
    reply_after(100 * kMs, {'x'});
    EXPECT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(10)), PXCLOCALABORT);
    m().advance_ticks(5);
    EXPECT_EQ(sent_, (Bytes{0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08}));
}

TEST_F(SendTest, RetriesAfterNakAndGivesUpAfterSilence) {
    // One NAK, or a late start request where the ACK should be: the block
    // goes again after a second of silence.
    for (uint8_t refusal : {uint8_t(0x15), uint8_t('C')}) {
        ReceiverPeer peer(true);
        // Only the first sending is refused. The 100 bytes fit one block, so two frames with equal
        // data mean exactly one repeat.
        peer.on_frame = [refusal](const Parsed::Frame&, int i) {
            return i == 0 ? Bytes{refusal} : Bytes{0x06};
        };
        attach(peer, 'C');
        ASSERT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(100)), PXCSUCCESSFUL);
        EXPECT_EQ(peer.frames.size(), 2u) << refusal;
        EXPECT_EQ(peer.frames[0].data, peer.frames[1].data) << refusal;
        settle();
    }

    // A receiver that never answers a block: as many attempts as retries.
    xfer::transfer_defaults().retries = 3;
    ReceiverPeer mute(true);
    mute.on_frame = [](const Parsed::Frame&, int) { return Bytes{}; };
    attach(mute, 'C');
    uint32_t t0 = xfer::bios_ticks();
    EXPECT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(100)), PXCTIMEDOUT);
    EXPECT_EQ(mute.frames.size(), 3u);
    EXPECT_EQ(mute.eots, 0);
    EXPECT_GE(xfer::bios_ticks() - t0, 3u * 269);

    // A CAN as the answer ends it at once.
    ReceiverPeer cancel(true);
    cancel.on_frame = [](const Parsed::Frame&, int) { return Bytes{0x18}; };
    attach(cancel, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(3000)), PXCREMOTEABORT);
    EXPECT_EQ(cancel.frames.size(), 1u);
}

TEST_F(SendTest, BlockNumbersWrapPast255) {
    ReceiverPeer peer(true);
    attach(peer, 'C');
    // Index 254 is block 255, then the one-byte number wraps to 0 and 1. The 0 here is an ordinary
    // data block.
    ASSERT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(257 * 128)), PXCSUCCESSFUL);
    ASSERT_EQ(peer.frames.size(), 257u);
    EXPECT_EQ(peer.frames[254].block, 255);
    EXPECT_EQ(peer.frames[255].block, 0);
    EXPECT_EQ(peer.frames[256].block, 1);
}

TEST_F(SendTest, CtrlXAndCarrierDuringTheTransfer) {
    ReceiverPeer peer(true);
    peer.on_frame = [this](const Parsed::Frame&, int i) {
        // The key is pressed when the second frame is complete, and that frame is still
        // acknowledged. The sender must notice the key before block 3, so two frames remain of the
        // twelve that 5000 bytes would take.
        if (i == 1) m().keyboard().press(pc::key::kCtrlX);
        return Bytes{0x06};
    };
    attach(peer, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(5000)), PXCLOCALABORT);
    EXPECT_EQ(peer.frames.size(), 2u);
    m().advance_ticks(5);
    EXPECT_EQ(Bytes(peer.controls.end() - 9, peer.controls.end()),
              (Bytes{0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08}));

    // With keyboard abort off nothing in the sender reads the key.
    xfer::transfer_defaults().options = xfer::OPT_NO_KEY_ABORT;
    ReceiverPeer keep(true);
    keep.on_frame = [this](const Parsed::Frame&, int i) {
        if (i == 0) m().keyboard().press(pc::key::kCtrlX);
        return Bytes{0x06};
    };
    attach(keep, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, pattern(3000)), PXCSUCCESSFUL);
    // As with the BIOS keyboard service, function 1 looks at the key and function 0 removes it.
    // Finding it still there shows that the sender left it alone; removing it keeps it from
    // aborting the next transfer.
    EXPECT_EQ(term::kbd_service(1), pc::key::kCtrlX);
    term::kbd_service(0);
    settle();

    // Carrier watch: DCD drops after the first block.
    xfer::transfer_defaults().options = xfer::OPT_CARRIER_WATCH;
    ReceiverPeer lost(true);
    lost.on_frame = [this](const Parsed::Frame&, int) {
        // Only the carrier bit goes. The ACK is still delivered, so the end comes from the check
        // of the line and not from a missing answer: one frame goes out of the eight that 1000
        // bytes need.
        uart().msr = 0x30;
        return Bytes{0x06};
    };
    attach(lost, 'C');
    EXPECT_EQ(send(xfer::PROTO_XMODEM, xfer::xmodem_send, pattern(1000)), PXCNOCARRIER);
    EXPECT_EQ(lost.frames.size(), 1u);
}

TEST_F(SendTest, ReceiverThatHangsUpMidWaitEndsItWithinASecond) {
    xfer::transfer_defaults().options = xfer::OPT_CARRIER_WATCH;
    using Engine = int16_t (*)(TransferRecord&);
    struct Case {
        const char* what;
        uint16_t protocol;
        Engine engine;
        uint8_t request;
        bool at_eot;  // hangs up when the EOT comes, else after block 2
        int16_t result;
    } cases[] = {
        {"XMODEM, a block's ACK", xfer::PROTO_XMODEM, xfer::xmodem_send, 'C', false, PXCNOCARRIER},
        {"1K, a block's ACK", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, 'C', false, PXCNOCARRIER},
        // Every block was acknowledged.
        {"1K, the EOT's answer", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, 'C', true,
         PXCSUCCESSFUL},
        // Nobody said the streamed blocks came.
        {"1K-G, the EOT's answer", xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, 'G', true,
         PXCNOCARRIER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uart().msr = 0xB0;
        const bool streaming = c.protocol == xfer::PROTO_XMODEM_1K_G;
        // Stays empty until the peer hangs up, so a transfer that ended for another reason fails
        // the ASSERT_TRUE below instead of passing the time check.
        std::optional<uint32_t> dropped;
        auto hang_up = [&] {
            uart().msr = 0x30;
            dropped = xfer::bios_ticks();
        };
        ReceiverPeer peer(true);
        peer.on_frame = [&](const Parsed::Frame&, int i) {
            if (i == 1 && !c.at_eot) {
                hang_up();
                return Bytes{};
            }
            // A streaming receiver does not acknowledge blocks, so there silence is the normal
            // answer. In the other cases it would stall the sender in its reply wait.
            return streaming ? Bytes{} : Bytes{0x06};
        };
        peer.on_eot = [&](int) {
            hang_up();
            return Bytes{};
        };
        attach(peer, c.request);
        EXPECT_EQ(send(c.protocol, c.engine, pattern(3000)), c.result);
        ASSERT_TRUE(dropped);
        // 11 ticks are a small part of the 269-tick reply wait, so the sender must be watching the
        // carrier while it waits.
        EXPECT_LE(xfer::bios_ticks() - *dropped, 11u);
        settle();
    }
}

TEST_F(SendTest, StreamingSendsWithoutWaitingAndStopsOnNak) {
    ReceiverPeer peer(true);
    peer.on_frame = [](const Parsed::Frame&, int) { return Bytes{}; };
    attach(peer, 'G');
    Bytes data = pattern(5000);
    ASSERT_EQ(send(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, data), PXCSUCCESSFUL);
    // 4 * 1024 is 4096; the 904 bytes left take eight blocks of 128, the last one padded.
    EXPECT_EQ(peer.frames.size(), 4u + 8u);
    EXPECT_EQ(peer.eots, 1);
    Bytes got = peer.data();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(last_record.blocks_done, 12u);
    settle();

    // 'C' is not a start request to the streaming sender; NAK mid-stream ends it.
    ReceiverPeer nak(true);
    nak.on_frame = [](const Parsed::Frame&, int i) { return i == 1 ? Bytes{0x15} : Bytes{}; };
    on_byte = [this, &nak](uint8_t b) { reply(nak.feed(b)); };
    reply_after(10 * kMs, {'C', 'G'});
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, pattern(20000)), PXCBADBLOCKCHECK);
    EXPECT_EQ(last_record.check, xfer::CHECK_CRC);
    // 20000 bytes would take 19 blocks of 1024 and five of 128, 24 in all. The NAK answers the
    // second frame, but more may be queued before the sender reads it, so the test sets a ceiling
    // and not an exact count.
    EXPECT_LT(nak.frames.size(), 20u);
    EXPECT_EQ(nak.eots, 0);
    settle();

    // The receiver's cancel, which can come as late as the EOT, is a failure.
    ReceiverPeer late(true);
    late.on_frame = [](const Parsed::Frame&, int) { return Bytes{}; };
    // The NAK comes first, yet the result has to be the remote abort: the sender must read on to
    // the CANs behind it and not stop at the NAK with a block error.
    late.on_eot = [](int) {
        return Bytes{0x15, 0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08};
    };
    attach(late, 'G');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, pattern(2000)), PXCREMOTEABORT);
    settle();

    // So is a cancel that arrives together with the hang-up under carrier
    // watch: the bytes read before it are the receiver's answer.
    xfer::transfer_defaults().options = xfer::OPT_CARRIER_WATCH;
    ReceiverPeer gone(true);
    gone.on_frame = [](const Parsed::Frame&, int) { return Bytes{}; };
    gone.on_eot = [this](int) {
        // The carrier drops right after the pump that delivers the cancel.
        m().loop().schedule_after(0, [this] { uart().msr = 0x30; });
        return Bytes{0x15, 0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08};
    };
    attach(gone, 'G');
    EXPECT_EQ(send(xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, pattern(2000)), PXCREMOTEABORT);
}

TEST_F(SendTest, FileThatShrinksEndsWithCancelNotBadData) {
    ReceiverPeer peer(true);
    attach(peer, 'C');
    write_file("out.bin", pattern(4096));
    // This runs when the record is already open, so the blocks were planned for 4096 bytes. Block
    // 1 is still whole, but only 1500 - 1024 = 476 bytes are left for the second 1024-byte block.
    inspect = [this](TransferRecord&) { std::filesystem::resize_file(path("out.bin"), 1500); };
    EXPECT_EQ(transfer(xfer::PROTO_XMODEM_1K, xfer::DIR_SEND, xfer::xmodem1k_send, "out.bin"),
              PXCUNABLETOOPENFILE);
    m().advance_ticks(5);
    EXPECT_EQ(peer.frames.size(), 1u) << "the short second block is not sent";
    EXPECT_EQ(peer.eots, 0);
    EXPECT_EQ(Bytes(peer.controls.end() - 9, peer.controls.end()),
              (Bytes{0x18, 0x18, 0x18, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08}));
}

TEST_F(SendTest, FrameLayoutOfSendBlock) {
    write_file("f", pattern(10));
    int16_t status;
    // Opens the record directly, without transfer(), so that one frame can be sent with no
    // handshake and no answer.
    TransferRecord* r = xfer::xfer_open(port(), xfer::PROTO_XMODEM, xfer::DIR_SEND, "f", &status);
    ASSERT_NE(r, nullptr);
    // 256 does not fit the one-byte number on the line: the low byte 0x00 goes out, followed by
    // its complement 0xFF.
    r->block = 256;
    r->check = xfer::CHECK_SUM;
    // The data starts at offset 3, behind the start byte, the number and its complement. With the
    // checksum byte that makes 3 + 128 + 1 = 132 bytes on the line.
    std::fill(r->buffer + 3, r->buffer + 131, 0xFF);
    xfer::xfer_send_block(*r);
    m().advance_ticks(30);
    ASSERT_EQ(sent_.size(), 132u);
    EXPECT_EQ(sent_[0], 0x01);
    EXPECT_EQ(sent_[1], 0x00);
    EXPECT_EQ(sent_[2], 0xFF);
    // 128 * 255 is 32640, or 0x7F80, and the checksum keeps the low byte, 0x80.
    EXPECT_EQ(sent_[131], 0x80);
    // The test opened this record itself, so it also has to close it.
    xfer::xfer_close(r);
}

}  // namespace
