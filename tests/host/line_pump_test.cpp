#include "host/line_pump.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "pc/event_loop.h"

namespace {

// A UART as its line sees it: it takes at most `rx_room` received bytes at a
// time and offers what the test queues for sending. A call that comes back
// into the pump from inside the UART's own calls, as the real one's do,
// counts as re-entry when it finds a pass already under way. Like the real
// one, it calls back only when a call moved bytes.
class FakeUart : public pc::LinePort {
  public:
    size_t wire_receive(const uint8_t* data, size_t n) override {
        ++depth;
        max_depth = std::max(max_depth, depth);
        size_t k = std::min(n, rx_room);
        received.append(reinterpret_cast<const char*>(data), k);
        rx_room -= k;
        if (pump && k > 0) pump->run();
        --depth;
        return k;
    }
    void wire_break() override {}
    void wire_modem_inputs(uint8_t) override {}
    size_t wire_take(uint8_t* out, size_t max) override {
        ++depth;
        max_depth = std::max(max_depth, depth);
        size_t n = std::min(max, sending.size());
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(sending[i]);
        sending.erase(0, n);
        if (pump && n > 0) pump->run();
        --depth;
        return n;
    }
    uint8_t wire_outputs() const override { return 0; }
    pc::LineFrame wire_frame() const override { return {}; }
    bool wire_breaking() const override { return false; }

    host::LinePump* pump = nullptr;
    size_t rx_room = 0;
    std::string received;
    std::string sending;
    int depth = 0;
    int max_depth = 0;
};

// The host side: a source that offers `source` to the ring towards the UART
// as far as it has room, and a sink that takes from the ring towards the
// host while it reads.
class FakeHost : public host::LinePump::Host {
  public:
    void host_io() override {
        ++host_io_calls;
        host::ByteRing& in = pump->to_uart();
        size_t n = in.push(source.data() + source_pos, source.size() - source_pos);
        source_pos += n;
        host::ByteRing& out = pump->to_host();
        while (reading && !out.empty()) {
            auto piece = out.front();
            sunk.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            out.drop(piece.size());
        }
    }
    size_t uart_room() override { return pump->to_host().room(); }
    void from_uart(const uint8_t* data, size_t n) override { pump->to_host().push(data, n); }
    // What the host side says once a pass has settled (a modem's result).
    void settled() override {
        pump->to_uart().push(on_settled.data(), on_settled.size());
        on_settled.clear();
    }
    bool needs_pass() override { return pass_due; }

    host::LinePump* pump = nullptr;
    std::string source;
    size_t source_pos = 0;
    std::string sunk;
    std::string on_settled;
    bool reading = true;
    bool pass_due = false;
    int host_io_calls = 0;
};

std::string stream_of(size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng(7);
    for (auto& c : s) c = char(rng());
    return s;
}

class LinePumpTest : public ::testing::Test {
  protected:
    static constexpr size_t kRing = 64;

    LinePumpTest() : pump_(host_, kRing, kRing) {
        host_.pump = &pump_;
        uart_.pump = &pump_;
        pump_.attach({&uart_, &loop_, &lock_});
    }

    // The UART's receiver drains `n` bytes and says it has room, as the
    // program reading RBR makes it do.
    void uart_reads(size_t n) {
        uart_.rx_room += n;
        pump_.run();
    }

    pc::EventLoop loop_{true};
    std::mutex lock_;
    FakeUart uart_;
    FakeHost host_;
    host::LinePump pump_;
};

TEST_F(LinePumpTest, AStreamMuchLargerThanTheRingsArrivesInOrderWithinThem) {
    const std::string data = stream_of(kRing * 1000);
    host_.source = data;
    uart_.sending = data;
    std::mt19937 rng(3);
    while (uart_.received.size() < data.size() || host_.sunk.size() < data.size()) {
        // The UART's receiver drains a little at a time, and its transmitter
        // keeps offering; neither side ever holds more than its ring.
        uart_reads(rng() % 40);
        ASSERT_LE(pump_.to_uart().size(), kRing);
        ASSERT_LE(pump_.to_host().size(), kRing);
        ASSERT_LE(host_.source_pos - uart_.received.size(), kRing) << "read ahead past the ring";
    }
    EXPECT_EQ(uart_.received, data);
    EXPECT_EQ(host_.sunk, data);
    EXPECT_EQ(pump_.to_uart().capacity(), kRing);
    EXPECT_EQ(pump_.to_host().capacity(), kRing);
}

TEST_F(LinePumpTest, AFullUartStopsTheHostBeingReadAndRoomStartsItAgain) {
    host_.source = stream_of(1000);
    pump_.run();
    EXPECT_EQ(uart_.received, "");
    EXPECT_EQ(host_.source_pos, kRing) << "the host is read only as far as the ring has room";
    uart_reads(10);
    EXPECT_EQ(uart_.received, host_.source.substr(0, 10));
    EXPECT_EQ(host_.source_pos, kRing + 10);
}

TEST_F(LinePumpTest, AHostThatStopsReadingLeavesTheUartsBytesWithTheUart) {
    const std::string data = stream_of(1000);
    host_.reading = false;
    uart_.sending = data;
    pump_.run();
    EXPECT_EQ(pump_.to_host().size(), kRing);
    EXPECT_EQ(uart_.sending.size(), data.size() - kRing) << "taken past what the host can hold";
    host_.reading = true;
    while (!uart_.sending.empty()) pump_.run();
    pump_.run();
    EXPECT_EQ(host_.sunk, data);
}

TEST_F(LinePumpTest, CallsBackFromInsideTheUartAskForAnotherPassInsteadOfNesting) {
    const std::string out = stream_of(500);
    host_.source = stream_of(300);
    uart_.sending = out;
    uart_reads(300);
    EXPECT_EQ(uart_.max_depth, 1);
    EXPECT_EQ(uart_.received, host_.source);
    EXPECT_EQ(host_.sunk, out);
}

TEST_F(LinePumpTest, WhatTheHostSaysOnceSettledReachesTheUartInTheSamePass) {
    uart_.rx_room = 100;
    host_.on_settled = "NO CARRIER";
    pump_.run();
    EXPECT_EQ(uart_.received, "NO CARRIER");
}

TEST_F(LinePumpTest, HeldInputWaitsInTheRingUntilReleased) {
    host_.source = "ABCDEFGH";
    uart_.rx_room = 100;
    pump_.hold_input(true);
    pump_.run();
    EXPECT_EQ(uart_.received, "");
    EXPECT_EQ(pump_.to_uart().size(), 8u);
    pump_.hold_input(false);
    EXPECT_EQ(uart_.received, "ABCDEFGH");
}

// A host that watches only its rings' fill: the UART below calls nothing
// back from inside its own calls, as the real one does not.
class QuickPumpTest : public LinePumpTest {
  protected:
    QuickPumpTest() {
        uart_.pump = nullptr;
        pump_.set_quick(true);
    }
};

TEST_F(QuickPumpTest, BytesMoveOneWayWithoutAPassUntilTheHostSaysOneIsDue) {
    uart_.sending = "ab";
    pump_.tx_ready();
    pump_.to_uart().push("xyz", 3);
    uart_.rx_room = 2;
    pump_.rx_space();
    EXPECT_EQ(host_.host_io_calls, 0);
    EXPECT_EQ(uart_.received, "xy");
    EXPECT_EQ(pump_.to_host().size(), 2u) << "taken into the ring, not yet written";

    host_.pass_due = true;
    uart_.sending = "c";
    uart_.rx_room = 1;
    pump_.tx_ready();
    EXPECT_GT(host_.host_io_calls, 0);
    EXPECT_EQ(host_.sunk, "abc");
    EXPECT_EQ(uart_.received, "xyz") << "the pass moves the other direction too";
}

TEST_F(QuickPumpTest, BytesPassedOnRawStopAtTheLimitAndTheRestStaysWithTheUart) {
    const std::string data = stream_of(12);
    pump_.set_raw_limit(5);
    host_.reading = false;
    uart_.sending = data;
    pump_.tx_ready();
    ASSERT_EQ(pump_.to_host().size(), 5u);
    EXPECT_EQ(uart_.sending, data.substr(5));
    host_.reading = true;
    host_.pass_due = true;
    while (!uart_.sending.empty()) pump_.tx_ready();
    pump_.run();
    EXPECT_EQ(host_.sunk, data);
}

TEST_F(QuickPumpTest, AnOfferedByteIsTakenOnlyRawAndWithNoPassDue) {
    struct Case {
        bool quick;
        size_t raw_limit;
        bool pass_due;
        size_t held;  // already in the ring towards the host
        bool taken;
    };
    const Case cases[] = {
        {true, 8, false, 0, true},  {true, 8, false, 7, true},   {true, 8, false, 8, false},
        {true, 0, false, 0, false}, {false, 8, false, 0, false}, {true, 8, true, 3, false},
    };
    for (const Case& c : cases) {
        pump_.to_host().clear();
        pump_.set_quick(c.quick);
        pump_.set_raw_limit(c.raw_limit);
        host_.pass_due = c.pass_due;
        host_.reading = false;
        for (size_t i = 0; i < c.held; ++i) pump_.to_host().push("h", 1);
        EXPECT_EQ(pump_.tx_offer('Z'), c.taken) << c.raw_limit << " " << c.held;
        EXPECT_EQ(pump_.to_host().size(), c.held + (c.taken ? 1 : 0)) << "nothing left behind";
        EXPECT_EQ(host_.host_io_calls, 0);
    }
}

TEST(LinePumpThreads, HostIoRunsOnlyOnTheLoopThread) {
    pc::EventLoop loop(false);
    std::mutex lock;
    FakeUart uart;
    FakeHost h;
    host::LinePump pump(h, 16, 16);
    h.pump = &pump;
    pump.attach({&uart, &loop, &lock});
    uart.sending = "xyz";
    {
        std::lock_guard l(lock);
        pump.run();
        EXPECT_EQ(h.host_io_calls, 0) << "host I/O off the loop thread";
        EXPECT_EQ(pump.to_host().size(), 3u) << "the UART's bytes still move into the ring";
    }
    loop.start(nullptr);
    {
        std::lock_guard l(lock);
        pump.post_pass();
    }
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard l(lock);
            if (h.sunk == "xyz") break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    loop.stop();
    EXPECT_EQ(h.sunk, "xyz");
    pump.attach({});
}

TEST(ByteRingTest, WrapsAroundAndKeepsOrderAgainstAQueue) {
    host::ByteRing ring(13);
    std::deque<uint8_t> model;
    std::mt19937 rng(11);
    uint8_t next = 0;
    for (int step = 0; step < 5000; ++step) {
        if (rng() % 2) {
            uint8_t buf[20];
            size_t n = rng() % sizeof buf;
            for (size_t i = 0; i < n; ++i) buf[i] = next++;
            size_t pushed = ring.push(buf, n);
            ASSERT_EQ(pushed, std::min(n, 13 - model.size()));
            model.insert(model.end(), buf, buf + pushed);
            next = uint8_t(next - (n - pushed));
        } else if (!ring.empty()) {
            auto piece = ring.front();
            size_t n = 1 + rng() % piece.size();
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(piece[i], model.front());
                model.pop_front();
            }
            ring.drop(n);
        }
        ASSERT_EQ(ring.size(), model.size());
        ASSERT_EQ(ring.room(), 13 - model.size());
    }
}

}  // namespace
