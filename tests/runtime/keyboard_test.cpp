/*
 * Tests the key queue, waits measured in clock ticks, tones and the environment helpers. A wait
 * ends with a key or, when its time runs out, with 0, which is also what an empty poll gives.
 */
#include "runtime/keyboard.h"

#include <gtest/gtest.h>

#include "runtime/environment.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tone.h"

namespace {

using namespace runtime;

class KeyQueueTest : public testsupport::RuntimeTest {};

TEST_F(KeyQueueTest, ReadsWithAndWithoutWaiting) {
    EXPECT_EQ(key_poll(), 0);
    type({key::kEsc, 'a'});
    EXPECT_EQ(key_wait(), key::kEsc);
    EXPECT_EQ(last_key(), key::kEsc);
    // A key is already queued, so it is returned in place of a time-out.
    EXPECT_EQ(key_wait_ticks(18), 'a');
    forget_last_key();
    EXPECT_EQ(last_key(), 0);
}

TEST_F(KeyQueueTest, TimeOutsCountClockTicks) {
    uint32_t start = bios_ticks();
    EXPECT_EQ(key_wait_ticks(10), 0);
    EXPECT_GE(bios_ticks() - start, 10u);
    // One tick of slack, since a wait may begin partway through a tick.
    EXPECT_LE(bios_ticks() - start, 11u);
    start = bios_ticks();
    EXPECT_EQ(key_wait_seconds(2), 0);
    // The PC clock ticks about 18.2 times a second, so two seconds come to about 36.
    EXPECT_NEAR(double(bios_ticks() - start), 36.0, 1.0);
}

TEST_F(KeyQueueTest, ClearingDropsTypeahead) {
    type({'1', '2', '3'});
    wait_ticks(1);
    key_clear();
    EXPECT_EQ(key_poll(), 0);
}

TEST_F(KeyQueueTest, TonesGoToTheHookAndLastTheirTime) {
    std::vector<std::pair<int, uint32_t>> heard;
    set_tone_hook([&](int hz, uint32_t ticks) { heard.emplace_back(hz, ticks); });
    uint32_t start = bios_ticks();
    for (int hz : {500, 1000, 1500, 2000}) tone(hz, 1);
    // Each tone returns after its own duration, so four of one tick add up to 4.
    EXPECT_EQ(bios_ticks() - start, 4u);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[3], (std::pair<int, uint32_t>{2000, 1}));
    set_tone_hook({});
    start = bios_ticks();
    tone(440, 3);
    EXPECT_EQ(bios_ticks() - start, 3u) << "silent, but as long";
}

TEST(Environment, VariablesAndFiles) {
    setenv("CORVANA_TEST_VAR", " /data/dir ", 1);
    EXPECT_EQ(env_get("CORVANA_TEST_VAR"), " /data/dir ");
    unsetenv("CORVANA_TEST_VAR");
    EXPECT_EQ(env_get("CORVANA_TEST_VAR"), "");
    EXPECT_TRUE(file_exists("/proc/self/status"));
    // A directory exists but does not count as a file.
    EXPECT_FALSE(file_exists("/proc/self"));
    EXPECT_FALSE(file_exists("/no/such/file"));
}

}  // namespace
