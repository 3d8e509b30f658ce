/*
 * Tests the core of the emulated PC: memory and ROM layout, the port bus, native routines placed
 * at far addresses, the clock and the interrupt gate. In stepped mode the test thread moves
 * virtual time itself, so tick counts can be checked exactly. In threaded mode a loop thread
 * raises the ticks while the test thread acts as the foreground, and the checks wait for a
 * condition or allow a range. Several of those tests are about wake-ups: a clock that may rest
 * while nobody needs it, and events that must not be missed while the foreground goes to sleep.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include "pc/bda.h"
#include "support/machine_fixture.h"

namespace {

using testsupport::MachineTest;

class MachineCoreTest : public MachineTest {
  protected:
    // May be called several times in one test, so a machine from an earlier round is shut down
    // before the next boot. A normal tick lasts about 55 ms, and the scale divides that: 20 gives
    // about 2.7 ms.
    void boot_threaded(double clock_scale) {
        if (machine_) machine_->shutdown();
        auto c = testsupport::stepped_config();
        c.stepped = false;
        c.clock_scale = clock_scale;
        boot(c);
    }
    // Runs `step` on the loop thread once a tick until it returns true. The
    // timers are quiet, so looking does not wake the foreground.
    void each_tick_quietly(std::function<bool()> step) {
        // The watcher has to hand itself to the loop again, after this function has returned,
        // which is why it is kept in a member and not in a local.
        watcher_ = [this, step = std::move(step)] {
            if (!step()) m().loop().schedule_quiet_at(next_tick(), watcher_);
        };
        m().loop().schedule_quiet_at(next_tick(), watcher_);
    }
    // One tick's length from now, not the moment of the clock's own next tick.
    int64_t next_tick() { return m().loop().now_ns() + m().clock().tick_ns(); }

    std::function<void()> watcher_;
};

TEST_F(MachineCoreTest, FarPointersWrapAtOneMegabyteAndStoreOffsetFirst) {
    boot();
    // FFFF:0010 is FFFF0h + 10h = 100000h, one past the top, and comes round to 0.
    EXPECT_EQ((pc::FarPtr{0xFFFF, 0x0010}.linear()), 0u);
    EXPECT_EQ((pc::FarPtr{0x0040, 0x006C}.linear()), 0x46Cu);
    m().memory().poke_far(0x100, pc::FarPtr{0x1234, 0x5678});
    EXPECT_EQ(m().memory().peek16(0x100), 0x5678);
    EXPECT_EQ(m().memory().peek16(0x102), 0x1234);
    m().memory().poke16(0x201, 0xBEEF);  // unaligned word
    EXPECT_EQ(m().memory().peek8(0x201), 0xEF);
    EXPECT_EQ(m().memory().peek8(0x202), 0xBE);
}

TEST_F(MachineCoreTest, RomHasLoneIretAndDefaultHandlerOffset) {
    boot();
    auto& mem = m().memory();
    // CFh is the IRET instruction. Vectors that nobody serves point at it, so calling them returns
    // at once.
    EXPECT_EQ(mem.peek8(pc::rom::kIret), 0xCF);
    uint16_t off = mem.peek16(pc::rom::kDefaultHandlerOffsetWord);
    EXPECT_EQ(off, pc::rom::kDefaultHandler.off);
    // The default handler for hardware interrupts must be more than a bare IRET, or a stray
    // request would stay unacknowledged.
    EXPECT_NE(mem.peek8(pc::FarPtr{0xF000, off}), 0xCF);
    // 0Ch and 72h belong to hardware lines, one on each controller, and start at the default
    // handler; 1Ch is a software hook and starts at the lone IRET.
    EXPECT_EQ(m().cpu().vector(0x0C), (pc::FarPtr{0xF000, off}));
    EXPECT_EQ(m().cpu().vector(0x72), (pc::FarPtr{0xF000, off}));
    EXPECT_EQ(m().cpu().vector(0x1C), pc::rom::kIret);
}

TEST_F(MachineCoreTest, UnclaimedPortsReadFFAndAccessesAreTraced) {
    boot();
    m().io().set_trace(true);
    EXPECT_EQ(m().io().in8(0x30D), 0xFF);
    m().io().out8(0x308, 0x41);
    // Accesses are listed in the order they were made, and a read is recorded with the value it
    // returned.
    auto trace = m().io().take_trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], (pc::IoAccess{pc::IoAccess::Dir::In, 0x30D, 0xFF}));
    EXPECT_EQ(trace[1], (pc::IoAccess{pc::IoAccess::Dir::Out, 0x308, 0x41}));
}

TEST_F(MachineCoreTest, LaterClaimWinsAndReleaseUncoversTheEarlier) {
    struct Device : pc::IoDevice {
        uint8_t id;
        explicit Device(uint8_t i) : id(i) {}
        uint8_t io_read(uint16_t) override { return id; }
        void io_write(uint16_t, uint8_t) override {}
    };
    boot();
    Device wide(0x11), narrow(0x22);
    pc::IoBus& io = m().io();
    // Both ends of a range belong to it. The narrow claim lies inside the wide one and hides it at
    // 400h and 401h only.
    io.claim(0x3F0, 0x40F, &wide);
    io.claim(0x400, 0x401, &narrow);
    EXPECT_EQ(io.in8(0x3F0), 0x11);
    EXPECT_EQ(io.in8(0x3FF), 0x11);
    EXPECT_EQ(io.in8(0x400), 0x22);
    EXPECT_EQ(io.in8(0x401), 0x22);
    EXPECT_EQ(io.in8(0x402), 0x11);
    // Release goes by device, not by range. The bus was given plain pointers to these locals, so
    // both are released before they go out of scope.
    io.release(&narrow);
    EXPECT_EQ(io.in8(0x400), 0x11);
    io.release(&wide);
    EXPECT_EQ(io.in8(0x3F0), 0xFF);
    EXPECT_EQ(io.in8(0x400), 0xFF);
}

TEST_F(MachineCoreTest, NativeRoutinesArePlacedReplacedAndRemoved) {
    boot();
    pc::NativeTable& natives = m().natives();
    const pc::FarPtr at{0x3000, 0x0010};
    // 3000:0010 and 3001:0000 are both linear 30010h. Routines are found by linear address, so
    // either form must reach the same one.
    const pc::FarPtr same_linear{0x3001, 0x0000};
    int first = 0, second = 0;
    natives.place(at, [&](pc::Regs&) { ++first; });
    EXPECT_TRUE(natives.has(same_linear));
    pc::Regs r;
    m().cpu().call_far(same_linear, r);
    EXPECT_EQ(first, 1);
    // A routine that replaces itself keeps running on what it captured.
    auto count = std::make_shared<int>(0);
    // Replacing the entry must not destroy the routine that is running, as it still uses its
    // captured count after the call to place. The first call below runs the old routine and the
    // second call the new one.
    natives.place(at, [&, count](pc::Regs&) {
        natives.place(at, [&](pc::Regs&) { ++second; });
        ++*count;
    });
    m().cpu().call_far(at, r);
    m().cpu().call_far(at, r);
    EXPECT_EQ(*count, 1);
    EXPECT_EQ(second, 1);
    natives.remove(at);
    EXPECT_FALSE(natives.has(at));
    // Calling an address without a routine is survivable: it is counted and control returns to the
    // caller.
    const uint64_t wild = m().cpu().wild_jumps();
    m().cpu().call_far(at, r);
    EXPECT_EQ(m().cpu().wild_jumps(), wild + 1);
}

TEST_F(MachineCoreTest, NativeRoutinesPlacedWhileAnotherThreadRunsThem) {
    boot();
    pc::NativeTable& natives = m().natives();
    std::atomic<int> runs{0};
    const pc::FarPtr hot{0x4000, 0};
    natives.place(hot, [&](pc::Regs&) { ++runs; });
    std::thread placer([&] {
        // Segments one apart put the routines 16 bytes apart, so the table keeps growing while the
        // other thread looks things up in it.
        for (uint16_t i = 1; i <= 2000; ++i)
            natives.place(pc::FarPtr{uint16_t(0x4000 + i), 0}, [&](pc::Regs&) { ++runs; });
    });
    pc::Regs r;
    for (int i = 0; i < 2000; ++i) {
        m().cpu().call_far(hot, r);
        // This address may not have its routine yet, in which case the call runs nothing.
        m().cpu().call_far(pc::FarPtr{uint16_t(0x4000 + 1 + i % 2000), 0}, r);
    }
    placer.join();
    for (uint16_t i = 1; i <= 2000; ++i) m().cpu().call_far(pc::FarPtr{uint16_t(0x4000 + i), 0}, r);
    // The hot routine ran 2000 times and the loop after the join ran each placed one once, so 4000
    // is certain. Calls that found their routine during the race come on top.
    EXPECT_GE(runs.load(), 4000);
}

TEST_F(MachineCoreTest, Int15ConfigurationReportsTheBus) {
    for (auto bus : {pc::BusType::Isa, pc::BusType::MicroChannel}) {
        auto c = testsupport::stepped_config();
        c.bus = bus;
        boot(c);
        pc::Regs r;
        r.set_ah(0xC0);
        r.set_carry(true);
        m().cpu().int86(0x15, r);
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(r.ah(), 0);
        // ES:BX points at the configuration table; bit 1 of the feature byte at offset 5 says
        // Micro Channel.
        uint8_t feature1 = m().memory().peek8(pc::FarPtr{r.es, uint16_t(r.bx + 5)});
        EXPECT_EQ((feature1 & 0x02) != 0, bus == pc::BusType::MicroChannel);
        // The loop boots a second machine in the same fixture, so the first has to be stopped
        // here.
        m().shutdown();
    }
}

TEST_F(MachineCoreTest, ClockAdvancesTicksAndChainsHookedInt1C) {
    boot();
    auto& cpu = m().cpu();
    // A routine hooked on 1Ch that counts and chains to what was there.
    int mine = 0, previous = 0;
    pc::FarPtr prev_at = m().code().allocate(16);
    m().place_service(0x1C, prev_at, [&](pc::Regs&) { ++previous; });
    // Read between the two placements: earlier it would miss the counting routine, later it would
    // be the new routine's own address and the chain would call itself.
    pc::FarPtr old = cpu.vector(0x1C);
    pc::FarPtr at = m().code().allocate(16);
    m().place_service(0x1C, at, [&](pc::Regs& r) {
        ++mine;
        cpu.call_far(old, r);
    });
    m().advance_ticks(10);
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 10u);
    EXPECT_EQ(mine, 10);
    EXPECT_EQ(previous, 10);
    // Every tick was acknowledged: nothing left in service.
    EXPECT_EQ(m().pic().in_service(0), 0);
}

TEST_F(MachineCoreTest, ClockTicksOnTheLevelTriggeredMicroChannel) {
    auto c = testsupport::stepped_config();
    c.bus = pc::BusType::MicroChannel;
    boot(c);
    m().advance_ticks(5);
    // On a level-triggered controller a line left high is requested again after the acknowledge,
    // so exactly 5 also shows that the clock lets go of its line after a tick.
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 5u);
    EXPECT_EQ(m().pic().in_service(0), 0);
}

TEST_F(MachineCoreTest, TickCountRollsOverAtMidnight) {
    boot();
    // One tick short of a full day, so a single tick must both return the count to 0 and set the
    // midnight flag.
    m().memory().poke32(pc::bda::kTicks, pc::bda::kTicksPerDay - 1);
    m().advance_ticks(1);
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 0u);
    EXPECT_EQ(m().memory().peek8(pc::bda::kMidnight), 1);
}

TEST_F(MachineCoreTest, BootSetsTheTickCountFromTheHostClock) {
    auto c = testsupport::stepped_config();
    c.time_from_host = true;
    // Taken on both sides of the boot, as the host's clock may move on meanwhile. The time shown
    // must fall between the two readings, give or take a second for rounding to ticks.
    const std::time_t before = std::time(nullptr);
    boot(c);
    const std::time_t after = std::time(nullptr);
    pc::Regs r;
    r.set_ah(0x2C);
    m().cpu().int86(0x21, r);
    const int shown = r.ch() * 3600 + r.cl() * 60 + r.dh();
    auto seconds_of = [](std::time_t t) {
        // Local time, because that is what the DOS clock shows.
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    };
    // Around midnight the day may have turned between the readings.
    if (seconds_of(after) >= seconds_of(before)) {
        EXPECT_GE(shown, seconds_of(before) - 1);
        EXPECT_LE(shown, seconds_of(after) + 1);
    }
}

TEST_F(MachineCoreTest, SteppedGateDefersInterruptsUntilEnabled) {
    boot();
    auto& cpu = m().cpu();
    EXPECT_TRUE(cpu.int_disable());
    EXPECT_FALSE(cpu.int_disable()) << "reports the flag as it was";
    // Three ticks go by with the flag off, but the controller can remember one request per line.
    // Enabling therefore gives a count of 1, not 3.
    m().advance_ticks(3);
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 0u);
    cpu.int_enable();
    // One edge is latched while masked by the flag, as on hardware.
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 1u);
    // A second enable with nothing waiting must not deliver another tick.
    cpu.int_enable();
    EXPECT_TRUE(cpu.interrupts_enabled());
}

TEST_F(MachineCoreTest, SteppedIdleAdvancesToTheNextTick) {
    boot();
    for (int i = 0; i < 5; ++i) m().cpu().idle();
    // The bounds leave room for an idle that returns without a tick; the test of wait_for_event
    // below asks for exactly one tick a call.
    EXPECT_GE(m().memory().peek32(pc::bda::kTicks), 2u);
    EXPECT_LE(m().memory().peek32(pc::bda::kTicks), 5u);
}

TEST_F(MachineCoreTest, ThreadedGateHoldsOffTheClock) {
    auto c = testsupport::stepped_config();
    c.stepped = false;
    c.clock_scale = 50;  // ~1 ms ticks
    boot(c);
    auto& mem = m().memory();
    // Makes sure the clock is really running; otherwise a count that stands still would prove
    // nothing.
    ASSERT_TRUE(testsupport::wait_until([&] { return mem.peek32(pc::bda::kTicks) > 3; }));
    EXPECT_TRUE(m().cpu().int_disable());
    uint32_t held = mem.peek32(pc::bda::kTicks);
    // About 30 ticks would arrive in this time if the gate let them through.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(mem.peek32(pc::bda::kTicks), held);
    m().cpu().int_enable();
    ASSERT_TRUE(testsupport::wait_until([&] { return mem.peek32(pc::bda::kTicks) > held + 2; }));
}

TEST_F(MachineCoreTest, ThreadedIdleWakesOnEachTick) {
    auto c = testsupport::stepped_config();
    c.stepped = false;
    c.clock_scale = 20;
    boot(c);
    auto& mem = m().memory();
    uint32_t start = mem.peek32(pc::bda::kTicks);
    int loops = 0;
    // The limit of 1000 ends the test if the clock stands still. An idle that returned without
    // sleeping would reach it long before five ticks had passed.
    while (mem.peek32(pc::bda::kTicks) < start + 5 && loops < 1000) {
        m().cpu().idle();
        ++loops;
    }
    EXPECT_LT(loops, 100) << "idle() must sleep until something happens";
}

TEST_F(MachineCoreTest, SteppedWaitForEventStepsAsIdleDoes) {
    boot();
    for (int i = 0; i < 5; ++i) m().cpu().wait_for_event();
    // Exactly five, and the time has moved by five whole ticks: with nothing else due, a call
    // steps to the next tick and no further.
    EXPECT_EQ(m().memory().peek32(pc::bda::kTicks), 5u);
    EXPECT_EQ(m().loop().now_ns(), 5 * m().clock().tick_ns());
}

TEST_F(MachineCoreTest, ThreadedWaitForEventRestsTheClockAndCountsWhatItMissed) {
    constexpr uint32_t kRestTicks = 10;
    struct Case {
        uint32_t start;
        bool crosses_midnight;
    };
    // The second start lies three ticks before midnight, so ticks made up after a rest must carry
    // across the end of the day as ordinary ones do.
    for (Case c : {Case{1000, false}, Case{pc::bda::kTicksPerDay - 3, true}}) {
        SCOPED_TRACE(c.start);
        boot_threaded(20);  // ~2.7 ms ticks
        auto& mem = m().memory();
        auto& cpu = m().cpu();
        ASSERT_TRUE(testsupport::wait_until([&] { return m().clock().ticks_raised() >= 2; }));
        // Keeps the clock's interrupt from changing the count while the test writes it.
        cpu.int_disable();
        mem.poke32(pc::bda::kTicks, c.start);
        cpu.int_enable();

        // Once the clock rests, it stays quiet for kRestTicks; then a key.
        std::atomic<bool> rested{false};
        // Written on the loop thread and read on the test thread, hence atomic. The two look
        // counters are used by the loop thread alone.
        std::atomic<uint64_t> raised_at_rest{0}, raised_at_key{0};
        uint32_t looks = 0, rest_looks = 0;
        each_tick_quietly([&] {
            ++looks;
            if (!rested && m().clock().resting()) {
                rested = true;
                raised_at_rest = m().clock().ticks_raised();
            }
            // Once the rest has been seen, the watch goes on for kRestTicks looks, about a tick
            // apart, before it presses the key.
            if (rested && ++rest_looks < kRestTicks) return false;
            // If the clock has not rested after 2000 looks, the key is pressed anyway, so the
            // foreground leaves its wait and the assertion can report the failure.
            if (!rested && looks < 2000) return false;
            // Read before the key is pressed, because the key wakes the foreground and the clock
            // may then start again.
            raised_at_key = m().clock().ticks_raised();
            m().keyboard().press(0x1E61);
            return true;
        });
        while (!m().keyboard().has_key()) cpu.wait_for_event();

        ASSERT_TRUE(rested) << "the clock never rested";
        // The count must have moved on even though no tick was raised: the missed ticks are added
        // when the wait ends.
        EXPECT_EQ(raised_at_key, raised_at_rest) << "no tick is raised while the clock rests";
        uint32_t count = mem.peek32(pc::bda::kTicks);
        if (c.crosses_midnight) {
            EXPECT_EQ(mem.peek8(pc::bda::kMidnight), 1);
            // Three ticks lead up to midnight, so at least 10 - 3 = 7 fall on the new day. The
            // upper bound shows that the count did wrap.
            EXPECT_GE(count, kRestTicks - 3);
            EXPECT_LT(count, c.start);
        } else {
            EXPECT_EQ(mem.peek8(pc::bda::kMidnight), 0);
            EXPECT_GE(count, c.start + kRestTicks);
        }
        // The clock goes on ticking once the wait is over.
        EXPECT_TRUE(
            testsupport::wait_until([&] { return mem.peek32(pc::bda::kTicks) > count + 2; }));
        m().shutdown();
    }
}

TEST_F(MachineCoreTest, ThreadedWaitForEventKeepsTicksForAHookedClock) {
    // A routine hooked on either vector expects to run on every tick, so ticks may not be left out
    // and made up later: the clock must not rest.
    for (uint8_t vector : {uint8_t(0x08), uint8_t(0x1C)}) {
        SCOPED_TRACE(int(vector));
        boot_threaded(20);
        auto& cpu = m().cpu();
        std::atomic<int> runs{0};
        // Read before the new routine takes the vector and captured by value, so the chain leads
        // to the earlier handler.
        pc::FarPtr old = cpu.vector(vector);
        m().place_service(vector, m().code().allocate(16), [&, old](pc::Regs& r) {
            ++runs;
            cpu.call_far(old, r);
        });
        std::atomic<bool> rested{false}, gave_up{false};
        uint32_t looks = 0;
        each_tick_quietly([&] {
            if (m().clock().resting()) rested = true;
            // The watch ends once five runs are counted. After 500 looks without them it notes the
            // failure and presses a key, which gets the foreground out of its loop.
            if (++looks < 500 || runs >= 5) return runs >= 5;
            gave_up = true;
            m().keyboard().press(0x1E61);
            return true;
        });
        while (runs < 5 && !m().keyboard().has_key()) cpu.wait_for_event();
        EXPECT_GE(runs, 5);
        EXPECT_FALSE(gave_up);
        EXPECT_FALSE(rested);
        m().shutdown();
    }
}

TEST_F(MachineCoreTest, ThreadedRequestMadeUnderTheGateIsTakenOnceTheGateOpens) {
    // Ticks seconds apart, so only the wake-up owed for the request can bring
    // the loop round to take it.
    boot_threaded(0.01);
    auto& cpu = m().cpu();
    auto& io = m().io();
    constexpr int kIrq = 3;
    constexpr uint8_t kVector = 0x08 + kIrq;
    std::atomic<int> runs{0};
    m().place_service(kVector, m().code().allocate(16), [&](pc::Regs&) {
        ++runs;
        io.out8(0x20, 0x20);
    });
    // Clears the line's bit in the mask register, leaving the other lines as they were.
    io.out8(0x21, uint8_t(io.in8(0x21) & ~(1 << kIrq)));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(cpu.int_disable());
        {
            std::lock_guard lock(io.device_mutex());
            // Raised and dropped at once: what remains is the latched request, with no line left
            // high to remind anyone of it.
            m().pic().set_line(kIrq, true);
            m().pic().set_line(kIrq, false);
        }
        // Gives the loop thread time to take the request wrongly while the gate is shut.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(runs, round - 1) << "taken while the gate was shut";
        // Nothing else happens after this, so opening the gate has to wake the loop itself. At
        // this scale a tick takes some 5.5 seconds, far beyond the 2 seconds allowed, so a tick
        // cannot stand in for that wake-up.
        cpu.int_enable();
        EXPECT_TRUE(testsupport::wait_until([&] { return runs == round; },
                                            std::chrono::milliseconds(2000)));
    }
}

TEST_F(MachineCoreTest, ThreadedIdleHearsEveryEventFromAnotherThread) {
    // Each event comes as the foreground starts waiting for it: at once, while
    // it still looks without sleeping, or once it has gone to sleep. Ticks
    // seconds apart make a missed event show as a wait that long.
    boot_threaded(0.01);
    auto& cpu = m().cpu();
    constexpr int kRounds = 600;
    const std::chrono::microseconds delays[] = {std::chrono::microseconds(0),
                                                std::chrono::microseconds(10),
                                                std::chrono::microseconds(300)};
    std::atomic<int> sent{0}, heard{0}, missed{0};
    std::thread sender([&] {
        for (int i = 1; i <= kRounds; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // Busy waiting, since a sleep would be too coarse for ten microseconds.
            while (std::chrono::steady_clock::now() - start < delays[i % 3]) {
            }
            // The number is published before the event, so a foreground woken by it finds the new
            // value when it looks again.
            sent = i;
            cpu.note_event();
            // Shorter than a tick at this scale, so a foreground that is woken by the clock
            // instead of the event still counts as a miss.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (heard < i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (heard < i) {
                // One miss is enough: let the foreground run out.
                missed = i;
                // Makes the foreground's condition true for the rounds that are left, so it stops
                // waiting and the join below can finish.
                sent = kRounds;
                return;
            }
        }
    });
    for (int i = 1; i <= kRounds; ++i) {
        while (sent < i) cpu.idle();
        // The sender holds the next event back until it sees this, so one event at a time is under
        // way and a later one cannot cover for a lost one.
        heard = i;
    }
    sender.join();
    EXPECT_EQ(missed, 0);
}

TEST_F(MachineCoreTest, DosTimeDerivesFromTicks) {
    boot();
    // 12:00:00 is half a day of ticks.
    m().memory().poke32(pc::bda::kTicks, pc::bda::kTicksPerDay / 2);
    pc::Regs r;
    // Function 2Ch returns the hour in CH, the minute in CL and the second in DH, worked out from
    // the tick count.
    r.set_ah(0x2C);
    m().cpu().int86(0x21, r);
    EXPECT_EQ(r.ch(), 12);
    EXPECT_EQ(r.cl(), 0);
    EXPECT_EQ(r.dh(), 0);
    // Emptied so that ES:BX can only come from function 35h, which reads an interrupt vector; 1Ch
    // still holds its value from boot.
    r = {};
    r.set_ah(0x35);
    r.set_al(0x1C);
    m().cpu().int86(0x21, r);
    EXPECT_EQ((pc::FarPtr{r.es, r.bx}), pc::rom::kIret);
}

}  // namespace
