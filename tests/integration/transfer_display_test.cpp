// The three status displays (box, line, none) that nXferDisplay chooses,
// each for a real download: sx at the far end of COM1 on a pseudo-terminal,
// the transfer screen driven by keys on the machine's keyboard, and the
// screen watched from the side while the transfer runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "api/registry.h"
#include "app/state.h"
#include "app/transfer.h"
#include "pc/key_codes.h"
#include "pc/machine.h"
#include "runtime/screen.h"
#include "support/far_end_fixture.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// What the screen showed at some moment of the transfer.
struct Seen {
    std::atomic<bool> box{false}, line{false}, word{false};
};

class TransferDisplayTest : public testsupport::FarEndTest {
  protected:
    void TearDown() override {
        stop_watching();
        FarEndTest::TearDown();
    }

    // A fresh machine with sx sending `name` from the far end, the port
    // open at 115200 bit/s, the state as start-up leaves it on colour.
    void start(const std::string& name) {
        stop();  // before sx starts, which is when its line is made
        pc::MachineConfig c;
        c.clock_scale = 4;
        open_line(their_command("exec sx -k " + name), c);
        s = app::AppState{};
        s.set_colours(true);
        runtime::screen().set_colour(s.cStdColour);
        app::set_transfer_colours(s);
    }

    void watch(Seen& seen) {
        watching_ = true;
        watcher_ = std::thread([this, &seen] {
            runtime::Screen& scr = runtime::screen();
            auto text = [&](int row, int col, size_t n) {
                std::string t;
                for (size_t i = 0; i < n; ++i) t += char(scr.cell(row, col + int(i)) & 0xFF);
                return t;
            };
            while (watching_) {
                if (text(9, 41, 19) == "          PROTOCOL:" && uint8_t(scr.cell(8, 39)) == 0xDB)
                    seen.box = true;
                if (uint8_t(scr.cell(24, 13)) == 0xB3 && uint8_t(scr.cell(24, 52)) == 0xB3 &&
                    text(24, 1, 7) == "got.bin")
                    seen.line = true;
                if (text(24, 0, 15) == " Receiving     ") seen.word = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stop_watching() {
        watching_ = false;
        if (watcher_.joinable()) watcher_.join();
    }

    void type(const std::string& text) {
        for (char ch : text) m().keyboard().press(uint16_t(uint8_t(ch)));
        m().keyboard().press(pc::key::kEnter);
    }

    app::AppState s;
    std::atomic<bool> watching_{false};
    std::thread watcher_;
};

TEST_F(TransferDisplayTest, EachDisplayTypeForARealDownload) {
    struct Case {
        int display;
        bool box, line, word;
    } cases[] = {{1, true, false, false}, {2, false, true, false}, {3, false, false, true}};
    for (const auto& c : cases) {
        const auto data = testsupport::random_data(64 * 1024, uint32_t(c.display));
        testsupport::write_file(theirs() / "f.bin", data);
        fs::remove("got.bin");
        start("f.bin");
        s.nXferDisplay = c.display;
        Seen seen;
        watch(seen);
        type("got.bin");
        EXPECT_EQ(app::FILETRANSF(s, 0, 5, pc::key::kPgDn, 5), 0) << c.display;
        stop_watching();
        EXPECT_EQ(seen.box, c.box) << c.display;
        EXPECT_EQ(seen.line, c.line) << c.display;
        EXPECT_EQ(seen.word, c.word) << c.display;
        EXPECT_TRUE(testsupport::read_file("got.bin") == data) << c.display;
        EXPECT_EQ(char(runtime::screen().cell(24, 1)), 'A') << "the terminal's status line is back";
    }
}

}  // namespace
