#include "serial/port_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "codes/result_codes.h"
#include "support/machine_fixture.h"

namespace {

using namespace serial;

class QueueTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }
    void make(uint16_t size) {
        storage_.assign(size, 0);
        queue_init(q_, storage_.data(), size);
    }
    // A 16-byte queue whose next byte goes `start` places into the ring,
    // holding a run of `put` bytes; the bytes it holds.
    std::vector<uint8_t> queue_run_at(uint16_t start, uint16_t put) {
        make(16);
        for (uint16_t i = 0; i < start; ++i) queue_put(q_, 0);
        for (uint16_t i = 0; i < start; ++i) queue_get(q_);
        std::vector<uint8_t> data(put);
        for (uint16_t i = 0; i < put; ++i) data[i] = uint8_t(0xA0 + i);
        EXPECT_EQ(queue_put_run(q_, data.data(), put), codes::PXCSUCCESSFUL) << start;
        return data;
    }
    ByteQueue q_;
    std::vector<uint8_t> storage_;
};

TEST_F(QueueTest, SizeOneIsFullAfterOnePut) {
    make(1);
    EXPECT_EQ(queue_put(q_, 0x55), codes::PXCSUCCESSFUL);
    EXPECT_TRUE(q_.flags & QF_FULL);
    EXPECT_FALSE(q_.flags & QF_EMPTY);
    EXPECT_EQ(queue_put(q_, 0x66), codes::PXCQUEUEISFULL);
    EXPECT_EQ(queue_get(q_), 0x55);
    EXPECT_EQ(q_.flags, QF_EMPTY);
    EXPECT_EQ(queue_get(q_), codes::PXCQUEUEISEMPTY);
}

TEST_F(QueueTest, FillsRefusesAndDrainsInOrder) {
    make(4000);
    for (int i = 0; i < 4000; ++i) {
        EXPECT_FALSE(q_.flags & QF_FULL) << i;
        ASSERT_EQ(queue_put(q_, uint8_t(i * 7)), codes::PXCSUCCESSFUL);
    }
    EXPECT_TRUE(q_.flags & QF_FULL);
    EXPECT_EQ(q_.count, 4000);
    EXPECT_EQ(queue_put(q_, 1), codes::PXCQUEUEISFULL);
    EXPECT_EQ(q_.count, 4000);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(queue_get(q_), uint8_t(i * 7)) << i;
    EXPECT_TRUE(q_.flags & QF_EMPTY);
}

TEST_F(QueueTest, WrapsFromLastBufferByteToFirst) {
    make(4000);
    for (int i = 0; i < 3999; ++i) queue_put(q_, 0);
    for (int i = 0; i < 3999; ++i) queue_get(q_);
    queue_put(q_, 0xAA);
    EXPECT_EQ(storage_[3999], 0xAA);
    queue_put(q_, 0xBB);
    EXPECT_EQ(storage_[0], 0xBB);
    EXPECT_EQ(q_.write_ptr, storage_.data() + 1);
    EXPECT_EQ(queue_get(q_), 0xAA);
    EXPECT_EQ(queue_get(q_), 0xBB);
}

TEST_F(QueueTest, HighBytesComeOutPositive) {
    make(200);
    for (int b = 128; b < 256; ++b) queue_put(q_, uint8_t(b));
    for (int b = 128; b < 256; ++b) EXPECT_EQ(queue_get(q_), b);
}

TEST_F(QueueTest, FlushEmptiesAFullQueue) {
    make(3);
    for (int i = 0; i < 3; ++i) queue_put(q_, 1);
    queue_flush(q_);
    EXPECT_EQ(q_.flags, QF_EMPTY);
    EXPECT_EQ(q_.count, 0);
    EXPECT_EQ(q_.read_ptr, storage_.data());
    EXPECT_EQ(q_.write_ptr, storage_.data());
}

// Runs in and out at every place in the ring, the buffer's end included,
// against what byte-by-byte puts and gets give.
TEST_F(QueueTest, RunsMatchSingleBytesWhereverTheyCrossTheEnd) {
    struct Case {
        uint16_t start, put, get;
    };
    const Case cases[] = {{0, 10, 10}, {0, 10, 4},  {0, 10, 50},  {5, 10, 10},
                          {6, 10, 10}, {7, 10, 10}, {15, 16, 16}, {16, 16, 16},
                          {8, 16, 16}, {0, 16, 16}, {3, 0, 5},    {12, 4, 2}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = queue_run_at(c.start, c.put);
        if (HasFailure()) return;
        EXPECT_EQ(q_.count, c.put) << c.start;
        EXPECT_EQ(bool(q_.flags & QF_FULL), c.put == 16) << c.start;
        EXPECT_EQ(bool(q_.flags & QF_EMPTY), c.put == 0) << c.start;
        std::vector<uint8_t> out(c.get, 0xEE);
        const uint16_t n = queue_get_run(q_, out.data(), c.get);
        const uint16_t expect = std::min(c.put, c.get);
        ASSERT_EQ(n, expect) << c.start;
        for (uint16_t i = 0; i < n; ++i) EXPECT_EQ(out[i], data[i]) << c.start << " at " << i;
        for (uint16_t i = n; i < c.get; ++i) EXPECT_EQ(out[i], 0xEE) << "untouched past the run";
        EXPECT_EQ(q_.count, c.put - n) << c.start;
        EXPECT_FALSE(q_.flags & QF_FULL) << c.start;
        EXPECT_EQ(bool(q_.flags & QF_EMPTY), n == c.put) << c.start;
        // What stays comes out after the run, in order, byte by byte.
        for (uint16_t i = n; i < c.put; ++i) EXPECT_EQ(queue_get(q_), data[i]) << c.start;
        EXPECT_EQ(queue_get(q_), codes::PXCQUEUEISEMPTY) << c.start;
    }
}

// Bytes looked at in place and then dropped, at every place in the ring:
// the look leaves the queue as it was, the drop leaves it as that many gets
// would, and what stays comes out next.
TEST_F(QueueTest, PeekedBytesDropAsGetsWouldWhereverTheyCrossTheEnd) {
    struct Case {
        uint16_t start, put, drop;
    };
    const Case cases[] = {{0, 10, 10},  {0, 10, 4}, {0, 10, 50}, {6, 10, 10},
                          {15, 16, 16}, {8, 16, 5}, {3, 0, 5},   {12, 4, 2}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = queue_run_at(c.start, c.put);
        if (HasFailure()) return;
        for (uint16_t i = 0; i < c.put; ++i) EXPECT_EQ(queue_peek(q_, i), data[i]) << c.start;
        EXPECT_EQ(q_.count, c.put) << "looking takes nothing";
        const uint16_t n = queue_drop(q_, c.drop);
        ASSERT_EQ(n, std::min(c.put, c.drop)) << c.start;
        EXPECT_EQ(q_.count, c.put - n) << c.start;
        EXPECT_FALSE(q_.flags & QF_FULL) << c.start;
        EXPECT_EQ(bool(q_.flags & QF_EMPTY), n == c.put) << c.start;
        for (uint16_t i = n; i < c.put; ++i) EXPECT_EQ(queue_get(q_), data[i]) << c.start;
        EXPECT_EQ(queue_get(q_), codes::PXCQUEUEISEMPTY) << c.start;
    }
}

TEST_F(QueueTest, RunThatDoesNotFitChangesNothing) {
    make(8);
    for (int i = 0; i < 3; ++i) queue_put(q_, uint8_t(i));
    const uint8_t run[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(queue_put_run(q_, run, 6), codes::PXCQUEUEISFULL);
    EXPECT_EQ(q_.count, 3);
    EXPECT_EQ(q_.write_ptr, storage_.data() + 3);
    EXPECT_EQ(queue_put_run(q_, run, 5), codes::PXCSUCCESSFUL) << "exactly the room left";
    EXPECT_TRUE(q_.flags & QF_FULL);
    uint8_t none[1];
    make(8);
    EXPECT_EQ(queue_get_run(q_, none, 1), 0) << "an empty queue gives nothing";
    EXPECT_EQ(q_.flags, QF_EMPTY);
}

TEST(QueueMarks, SeventyAndThirtyPercentTruncated) {
    EXPECT_EQ(queue_high_mark(4000), 2800);
    EXPECT_EQ(queue_low_mark(4000), 1200);
    EXPECT_EQ(queue_high_mark(10), 7);
    EXPECT_EQ(queue_low_mark(10), 3);
    EXPECT_EQ(queue_high_mark(65535), 45874);
}

TEST_F(QueueTest, NewBlockIsZeroFilledAndComesFromTheBudget) {
    uint32_t before = runtime::heap().in_use();
    PortControlBlock* b = port_block_new();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->flow, 0);
    EXPECT_GT(runtime::heap().in_use(), before);
    port_block_free(b);
    EXPECT_EQ(runtime::heap().in_use(), before);
}

// An interrupt routine fills the queue while the foreground drains it.
// A threaded machine on which IRQ 5 stands in for a serial interrupt: each
// time it is taken `service` runs and the routine acknowledges; another
// thread raises it over and over until stop_interrupts().
class QueueStressTest : public testsupport::MachineTest {
  protected:
    void interrupt_with(std::function<void()> service) {
        auto c = testsupport::stepped_config();
        c.stepped = false;
        boot(c);
        m().place_service(0x0D, m().code().allocate(16), [this, service](pc::Regs&) {
            service();
            m().io().out8(0x20, 0x20);
        });
        m().io().out8(0x21, m().io().in8(0x21) & ~0x20);
        irq_source_ = std::thread([this] {
            while (!stop_) {
                {
                    std::lock_guard lock(m().io().device_mutex());
                    m().pic().set_line(5, true);
                    m().pic().set_line(5, false);
                }
                std::this_thread::yield();
            }
        });
    }
    // Before the test's checks: what the service touches is the test's own.
    void stop_interrupts() {
        stop_ = true;
        if (irq_source_.joinable()) irq_source_.join();
    }
    void TearDown() override {
        stop_interrupts();
        MachineTest::TearDown();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread irq_source_;
};

TEST_F(QueueStressTest, MillionBytesFromInterruptCodeArriveInOrder) {
    constexpr uint32_t kTotal = 1'000'000;
    std::vector<uint8_t> storage(4000);
    ByteQueue q;
    queue_init(q, storage.data(), 4000);

    // A receive interrupt: it puts bytes until the queue is full.
    std::atomic<uint32_t> produced{0};
    std::atomic<uint32_t> refused{0};
    interrupt_with([&] {
        m().cpu().int_enable();
        for (int i = 0; i < 64 && produced < kTotal; ++i) {
            uint32_t n = produced.load();
            if (queue_put(q, uint8_t(n * 131 + (n >> 8))) != codes::PXCSUCCESSFUL) {
                ++refused;
                break;
            }
            produced = n + 1;
        }
    });

    uint32_t consumed = 0;
    bool ok = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (consumed < kTotal && std::chrono::steady_clock::now() < deadline) {
        // Now and then let the producer fill the queue, so the full queue's
        // refusal is part of every run.
        if (consumed % 250'000 == 1000)
            testsupport::wait_until([&] { return q.full() || produced == kTotal; });
        int16_t b = queue_get(q);
        if (b < 0) continue;
        if (b != uint8_t(consumed * 131 + (consumed >> 8))) {
            ok = false;
            break;
        }
        ++consumed;
    }
    stop_interrupts();
    EXPECT_TRUE(ok) << "wrong byte at " << consumed;
    EXPECT_EQ(consumed, kTotal);
    EXPECT_EQ(q.count, 0);
    EXPECT_GT(refused.load(), 0u) << "the queue never filled: the test did not stress wrap-around";
}

// The foreground looks at what waits in place, with interrupts on, and
// drops it in runs while an interrupt routine keeps adding behind it.
TEST_F(QueueStressTest, BytesLookedAtInPlaceWhileInterruptCodeAddsArriveInOrder) {
    constexpr uint32_t kTotal = 300'000;
    std::vector<uint8_t> storage(1500);
    ByteQueue q;
    queue_init(q, storage.data(), 1500);
    auto pattern = [](uint32_t n) { return uint8_t(n * 131 + (n >> 8)); };
    std::atomic<uint32_t> produced{0};
    interrupt_with([&] {
        for (int i = 0; i < 64 && produced < kTotal; ++i) {
            const uint32_t n = produced.load();
            if (queue_put(q, pattern(n)) != codes::PXCSUCCESSFUL) break;
            produced = n + 1;
        }
    });

    uint32_t consumed = 0;
    bool ok = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ok && consumed < kTotal && std::chrono::steady_clock::now() < deadline) {
        const uint16_t waiting = q.count.load(std::memory_order_acquire);
        const uint16_t n = std::min<uint16_t>(waiting, uint16_t(1 + consumed % 700));
        for (uint16_t i = 0; i < n && ok; ++i) ok = queue_peek(q, i) == pattern(consumed + i);
        if (ok) consumed += queue_drop(q, n);
    }
    stop_interrupts();
    EXPECT_TRUE(ok) << "wrong byte near " << consumed;
    EXPECT_EQ(consumed, kTotal);
    EXPECT_EQ(q.count, 0);
}

// The foreground queues runs and takes runs while an interrupt routine
// moves the bytes one at a time from one queue to the other, as the
// transmit and receive services do.
TEST_F(QueueStressTest, RunsInAndOutAgainstInterruptCodeKeepEveryByteInOrder) {
    constexpr uint32_t kTotal = 300'000;
    std::vector<uint8_t> out_storage(1500), in_storage(1500);
    ByteQueue out, in;
    queue_init(out, out_storage.data(), 1500);
    queue_init(in, in_storage.data(), 1500);
    auto pattern = [](uint32_t n) { return uint8_t(n * 131 + (n >> 8)); };

    interrupt_with([&] {
        m().cpu().int_enable();
        for (int i = 0; i < 64 && !out.empty() && !in.full(); ++i)
            queue_put(in, uint8_t(queue_get(out)));
    });

    uint32_t sent = 0, received = 0;
    bool ok = true;
    std::vector<uint8_t> chunk(1100);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ok && received < kTotal && std::chrono::steady_clock::now() < deadline) {
        // Runs of every length up to more than the room there is.
        const uint16_t want = uint16_t(1 + (sent * 7) % 1100);
        const uint16_t n = uint16_t(std::min<uint32_t>(want, kTotal - sent));
        for (uint16_t i = 0; i < n; ++i) chunk[i] = pattern(sent + i);
        if (n && queue_put_run(out, chunk.data(), n) == codes::PXCSUCCESSFUL) sent += n;
        const uint16_t got = queue_get_run(in, chunk.data(), uint16_t(1 + received % 1100));
        for (uint16_t i = 0; i < got && ok; ++i) ok = chunk[i] == pattern(received + i);
        if (ok) received += got;
    }
    stop_interrupts();
    EXPECT_TRUE(ok) << "wrong byte near " << received;
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(in.count, 0);
    EXPECT_EQ(out.count, 0);
}

}  // namespace
