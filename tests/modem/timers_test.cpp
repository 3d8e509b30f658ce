/*
 * Drives the modem tick timers the way an application would, by calling the registered routines by
 * name, on a machine whose clock moves when the test says so. A create puts a handler on interrupt
 * 1Ch; advancing the machine by a tick runs it and takes one from the counts of running timers.
 * Counts are read back through the API, while the running flag is read straight from the slot's
 * record. Two tests go below the API, to the record with its completion routine and to the clock
 * helpers, and the last one repeats the countdown against a clock that runs by itself.
 */
#include "modem/timers.h"

#include <gtest/gtest.h>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "pc/bda.h"
#include "runtime/memory_manager.h"
#include "support/machine_fixture.h"

namespace {

using runtime::Value;

Value px(std::string_view name, std::vector<Value> args = {}) {
    return api::call(name, std::move(args));
}
Value I(int16_t v) {
    return Value::integer(v);
}
Value L(int32_t v) {
    return Value::long_(v);
}

// A slot outside 0 to 24 gives an empty Value instead of a number, so the tests for bad slots go
// through px and compare the Value itself.
int32_t count_of(int slot) {
    return px("PXGTIMER", {I(int16_t(slot))}).as_long();
}
// Both null tests are needed: a slot number may have no entry, and an entry may have no record.
// Either way the slot counts as not running.
bool running(int slot) {
    auto* s = modem::timer_slot(slot);
    return s && s->record && s->record->running.load() == 1;
}

class TimersTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }
    pc::FarPtr vector_1c() { return m().cpu().vector(0x1C); }
};

TEST_F(TimersTest, CountsDownAboutEighteenASecondAndStopsAtZero) {
    EXPECT_EQ(px("PXCRTTIMER", {I(3), L(36)}), I(codes::PXCSUCCESSFUL));
    m().advance_ticks(18);
    EXPECT_EQ(count_of(3), 18);
    EXPECT_TRUE(running(3));
    m().advance_ticks(18);
    EXPECT_EQ(count_of(3), 0);
    EXPECT_FALSE(running(3));
    m().advance_ticks(40);
    EXPECT_EQ(count_of(3), 0) << "an expired timer stays at 0";
}

TEST_F(TimersTest, SecondCreateOnAUsedSlotStoresTheCountButKeepsTheTimer) {
    ASSERT_EQ(px("PXCRTTIMER", {I(3), L(2)}), I(codes::PXCSUCCESSFUL));
    m().advance_ticks(2);
    ASSERT_FALSE(running(3));
    // The refusal is not free of effects: 90 is written to the slot's count before the call
    // answers PXCNOMEMORY. The record is left stopped, so the five ticks that follow take nothing
    // off.
    EXPECT_EQ(px("PXCRTTIMER", {I(3), L(90)}), I(codes::PXCNOMEMORY));
    EXPECT_EQ(count_of(3), 90);
    m().advance_ticks(5);
    EXPECT_EQ(count_of(3), 90) << "the expired timer stays stopped";

    // On a running timer the new count is counted down from at once.
    ASSERT_EQ(px("PXCRTTIMER", {I(4), L(50)}), I(codes::PXCSUCCESSFUL));
    // Here the record is still running, so it carries on from the value just stored: 20 - 5 = 15,
    // where the first count would have given 45.
    EXPECT_EQ(px("PXCRTTIMER", {I(4), L(20)}), I(codes::PXCNOMEMORY));
    m().advance_ticks(5);
    EXPECT_EQ(count_of(4), 15);
}

TEST_F(TimersTest, StopHoldsTheCountAndRestartCountsFromTheNewValue) {
    ASSERT_EQ(px("PXCRTTIMER", {I(0), L(100)}), I(codes::PXCSUCCESSFUL));
    m().advance_ticks(10);
    EXPECT_EQ(px("PXSTOPTM", {I(0)}), Value());
    // Reading before advancing checks the held count after 0, 7 and 14 stopped ticks. It stays at
    // 100 - 10 = 90.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(count_of(0), 90);
        m().advance_ticks(7);
    }
    // Restart replaces the held 90 rather than adding to it: 18 - 5 = 13, and 13 more ticks bring
    // the timer to its end.
    EXPECT_EQ(px("PXRESTRTTM", {I(0), L(18)}), Value());
    m().advance_ticks(5);
    EXPECT_EQ(count_of(0), 13);
    // Restarting an expired timer brings it back to life.
    m().advance_ticks(13);
    ASSERT_FALSE(running(0));
    px("PXRESTRTTM", {I(0), L(4)});
    m().advance_ticks(1);
    EXPECT_EQ(count_of(0), 3);
}

TEST_F(TimersTest, ZeroTickTimerGoesNegativeAndKeepsFalling) {
    // Slot 24 is the last in the table. A tick stops a timer when it brings the count down to 0,
    // and a count that starts there goes to -1 instead, so the timer keeps running: ten ticks
    // leave -10.
    ASSERT_EQ(px("PXCRTTIMER", {I(24), L(0)}), I(codes::PXCSUCCESSFUL));
    m().advance_ticks(1);
    EXPECT_EQ(count_of(24), -1);
    m().advance_ticks(9);
    EXPECT_EQ(count_of(24), -10);
    EXPECT_TRUE(running(24));
}

TEST_F(TimersTest, DestroyingAnyTimerLeavesTheOthersCounting) {
    // Taken before the first create, so a record left behind by one of the three rounds shows up
    // in the comparison at the end.
    size_t blocks = runtime::heap().blocks();
    // Head, middle and tail of a list of three.
    for (int victim : {0, 1, 2}) {
        for (int s = 0; s < 3; ++s) ASSERT_EQ(px("PXCRTTIMER", {I(int16_t(s)), L(100)}), I(0));
        px("PXDSYTIMER", {I(int16_t(victim))});
        m().advance_ticks(4);
        for (int s = 0; s < 3; ++s) {
            // The victim's count outlives its record and stays at 100, as ticks no longer reach
            // it. The other two must still be linked and show 100 - 4 = 96.
            if (s == victim)
                EXPECT_EQ(count_of(s), 100) << "victim " << victim;
            else
                EXPECT_EQ(count_of(s), 96) << "victim " << victim << " slot " << s;
        }
        // The freed slot takes a new timer.
        EXPECT_EQ(px("PXCRTTIMER", {I(int16_t(victim)), L(10)}), I(0));
        // Empties the table for the next round; a create on a slot still in use would be refused
        // and fail the assertion above.
        px("PXDALTIMER");
    }
    EXPECT_EQ(runtime::heap().blocks(), blocks) << "every record was freed";
}

TEST_F(TimersTest, Int1CIsHookedWhileTimersExistAndChainsToThePreviousHandler) {
    int previous = 0;
    pc::FarPtr before = m().code().allocate(16);
    // Puts a counting routine on 1Ch first, so there is a known address to restore and a visible
    // sign that the timer handler passes the interrupt on.
    m().place_service(0x1C, before, [&](pc::Regs&) { ++previous; });

    ASSERT_EQ(px("PXCRTTIMER", {I(5), L(10)}), I(0));
    EXPECT_EQ(vector_1c(), modem::tmr_handler_address());
    ASSERT_EQ(px("PXCRTTIMER", {I(6), L(10)}), I(0));
    m().advance_ticks(3);
    EXPECT_EQ(previous, 3) << "the chain of 1Ch handlers continues";
    EXPECT_EQ(count_of(5), 7);

    // The vector may be given back only with the last timer, so removing slot 5 while slot 6 is in
    // use must leave the hook in place.
    px("PXDSYTIMER", {I(5)});
    EXPECT_EQ(vector_1c(), modem::tmr_handler_address()) << "one timer is left";
    px("PXDSYTIMER", {I(6)});
    EXPECT_EQ(vector_1c(), before);
    m().advance_ticks(2);
    // With the hook gone the earlier routine is reached straight from the vector: 3 chained calls
    // and 2 direct ones make 5.
    EXPECT_EQ(previous, 5);

    // Hooked again by the next create, and unhooked by destroying all.
    ASSERT_EQ(px("PXCRTTIMER", {I(5), L(10)}), I(0));
    EXPECT_EQ(vector_1c(), modem::tmr_handler_address());
    px("PXDALTIMER");
    EXPECT_EQ(vector_1c(), before);
    EXPECT_EQ(count_of(5), 10) << "destroying all leaves the counts";
    EXPECT_EQ(px("PXCRTTIMER", {I(5), L(1)}), I(0)) << "and frees the slots";
    px("PXDALTIMER");
}

TEST_F(TimersTest, SlotsOutsideTheTableAndFreeSlotsTouchNothing) {
    size_t blocks = runtime::heap().blocks();
    // -1 and 25 lie just outside the valid range 0 to 24; the other two catch a check that tests
    // one end or loses the sign.
    for (int16_t bad : {int16_t(-1), int16_t(25), int16_t(1000), int16_t(-32768)}) {
        EXPECT_EQ(px("PXCRTTIMER", {I(bad), L(5)}), I(codes::PXCINVALIDPARAMETER));
        EXPECT_EQ(px("PXRESTRTTM", {I(bad), L(5)}), Value());
        EXPECT_EQ(px("PXSTOPTM", {I(bad)}), Value());
        EXPECT_EQ(px("PXGTIMER", {I(bad)}), Value());
        EXPECT_EQ(px("PXDSYTIMER", {I(bad)}), Value());
    }
    // kIret is what the vector holds after boot, so this comparison holds as long as nothing in
    // the test has created a timer.
    EXPECT_EQ(vector_1c(), pc::rom::kIret) << "nothing was hooked";

    // A free slot: restart and stop write nothing, destroy does nothing.
    EXPECT_EQ(count_of(7), 0);
    px("PXRESTRTTM", {I(7), L(40)});
    px("PXSTOPTM", {I(7)});
    px("PXDSYTIMER", {I(7)});
    px("PXDALTIMER");
    EXPECT_EQ(count_of(7), 0);
    EXPECT_EQ(vector_1c(), pc::rom::kIret);
    EXPECT_EQ(runtime::heap().blocks(), blocks);
}

TEST_F(TimersTest, CreateWithoutMemoryLeavesTheSlotFreeAndNothingHooked) {
    // With no budget the record cannot be allocated. The count of 30 is stored all the same, but
    // the slot must stay free: a used slot would refuse the second create with the same
    // PXCNOMEMORY.
    runtime::heap().set_budget(0);
    EXPECT_EQ(px("PXCRTTIMER", {I(2), L(30)}), I(codes::PXCNOMEMORY));
    EXPECT_EQ(count_of(2), 30);
    EXPECT_EQ(vector_1c(), pc::rom::kIret);
    runtime::heap().set_budget(4096);
    EXPECT_EQ(px("PXCRTTIMER", {I(2), L(30)}), I(codes::PXCSUCCESSFUL));
    px("PXDALTIMER");
}

int completions = 0;
// Runs from within the tick. The count must already be 0 when the routine is called, not still 1.
void on_expiry(modem::TimerRecord& r) {
    ++completions;
    EXPECT_EQ(r.count->load(), 0);
}

TEST_F(TimersTest, CompletionRoutineRunsOnceWhenTheCountReachesZero) {
    completions = 0;
    std::atomic<int32_t> count{3};
    // The record keeps a pointer to the caller's counter, so the counter has to live until
    // tmr_destroy has run.
    modem::TimerRecord* t = modem::tmr_create(&count);
    ASSERT_NE(t, nullptr);
    t->completion = on_expiry;
    // The count of 3 is used up on the third tick; the seven ticks after it must not call the
    // routine again.
    m().advance_ticks(10);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(count.load(), 0);
    modem::tmr_destroy(t);
    EXPECT_EQ(vector_1c(), pc::rom::kIret);
}

TEST_F(TimersTest, WaitLastsOneTickLessToTheGivenTicks) {
    // Off a tick boundary the first tick arrives early, which is why a wait for n ticks may last
    // anything from n - 1 to n.
    m().advance_ns(m().clock().tick_ns() / 3);  // start within a tick
    for (int32_t ticks : {0, 1, 18, 65536 + 2}) {
        int64_t start = m().loop().now_ns();
        px("PXWAIT", {L(ticks)});
        double waited = double(m().loop().now_ns() - start) / double(m().clock().tick_ns());
        // 65538 is 10002h, so it waits like 2: between one and two ticks.
        int32_t n = ticks & 0xFFFF;  // only the low 16 bits count
        EXPECT_GE(waited, n == 0 ? 0 : n - 1) << ticks;
        EXPECT_LE(waited, n) << ticks;
    }
}

TEST_F(TimersTest, DosSecondsFollowsTheTickCount) {
    struct Case {
        uint32_t ticks;
        int seconds;
    };
    // 18.2065 ticks a second; the field wraps every minute.
    for (Case c : {Case{0, 0}, {19, 1}, {182, 9}, {1093, 0}, {1110, 0}, {1111, 1}}) {
        // Fractions are cut off, not rounded: 182 ticks are 9.996 seconds and give 9. 1110 ticks
        // are 60.97 seconds, which wraps to 0, and 1111 are 61.02, which gives 1.
        m().memory().poke32(pc::bda::kTicks, c.ticks);
        EXPECT_EQ(modem::dos_seconds(), c.seconds) << c.ticks;
    }
}

TEST_F(TimersTest, IntDisableReportsThePreviousState) {
    EXPECT_EQ(modem::int_disable(), 1);
    EXPECT_EQ(modem::int_disable(), 0);
    // One enable undoes both disables: the state is a flag, not a nesting count.
    modem::int_enable();
    EXPECT_TRUE(m().cpu().interrupts_enabled());
}

class ThreadedTimersTest : public testsupport::MachineTest {};

TEST_F(ThreadedTimersTest, TimersRunOnTheRealClock) {
    auto c = testsupport::stepped_config();
    // Lets the clock run on its own instead of waiting for advance_ticks, and the scale of 40
    // keeps the longest count, 44 ticks, well under a second.
    c.stepped = false;
    c.clock_scale = 40;
    boot(c);
    for (int s = 0; s < 25; ++s) ASSERT_EQ(px("PXCRTTIMER", {I(int16_t(s)), L(20 + s)}), I(0));
    // Slot 24 was created last and with the highest count, 20 + 24 = 44, so once it reaches 0 the
    // others have run out too.
    ASSERT_TRUE(testsupport::wait_until([] { return count_of(24) == 0; }));
    for (int s = 0; s < 25; ++s) {
        EXPECT_EQ(count_of(s), 0);
        EXPECT_FALSE(running(s));
    }
    px("PXDSYTIMER", {I(3)});
    px("PXDALTIMER");
    EXPECT_EQ(m().cpu().vector(0x1C), pc::rom::kIret);
}

}  // namespace
