/*
 * Types 100,000 letters through a pipe into a running machine and reads them back with BIOS
 * keyboard calls. One thread writes the pipe while the test thread takes keys, so the input has to
 * hold back whenever the keyboard is full. Closing the write end is what signals the end of input.
 */
#include "host/key_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/machine_fixture.h"

namespace {

class KeyInputTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        auto c = testsupport::stepped_config();
        c.stepped = false;
        boot(c);
        ASSERT_EQ(pipe(fds_), 0);
    }
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    uint16_t read_key() {
        pc::Regs r;
        // Function 10h waits for a key and returns its scan code in AH and its character in AL.
        r.set_ah(0x10);
        m().cpu().int86(0x16, r);
        return r.ax;
    }
    // -1 marks an end that is not open. The typist sets it after closing, so TearDown does not
    // close that number again.
    int fds_[2] = {-1, -1};
};

// Far more keys than the keyboard holds arrive whole and in order, and the
// end of the input is told once, after the last key.
TEST_F(KeyInputTest, KeysBeyondTheKeyboardsRoomWaitAndTheEndIsTold) {
    std::string typed;
    for (int i = 0; i < 100'000; ++i) typed += char('a' + i % 26);
    std::atomic<int> ends{0};
    host::KeyInput keys(m(), fds_[0], false);
    keys.on_end([&] { ++ends; });
    keys.start();
    std::thread typist([&] {
        for (size_t done = 0; done < typed.size();) {
            ssize_t n = write(fds_[1], typed.data() + done, typed.size() - done);
            ASSERT_GT(n, 0);
            done += size_t(n);
        }
        close(fds_[1]);
        fds_[1] = -1;
    });
    size_t got = 0;
    for (; got < typed.size(); ++got) {
        uint16_t key = read_key();
        // Compares the character alone; the first wrong or missing key stops the count.
        if (uint8_t(key) != uint8_t(typed[got])) break;
    }
    typist.join();
    EXPECT_EQ(got, typed.size()) << "key " << got << " is not the one typed";
    EXPECT_TRUE(testsupport::wait_until([&] { return ends == 1; }));
    EXPECT_EQ(m().video().bells(), 0u) << "no key was refused";
    keys.stop();
    EXPECT_EQ(ends, 1);
}

}  // namespace
