// Board ports on real lines: two ports of one board, on one interrupt line,
// each streaming to and from a program on a pseudo-terminal at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "codes/result_codes.h"
#include "host/exec_line.h"
#include "runtime/table_test_support.h"
#include "serial/ast.h"
#include "serial/digi.h"
#include "serial/driver.h"
#include "serial/irq_slots.h"
#include "serial/uart_regs.h"
#include "support/machine_fixture.h"
#include "support/random_bytes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::random_bytes;
using namespace serial;

#ifdef CORVANA_SANITIZED
// The sanitizers watch the same paths with a sixteenth of the data, still
// many times round every queue.
constexpr size_t kSize = 64 << 10;
#else
constexpr size_t kSize = 1 << 20;
#endif

struct Board {
    const char* name;
    pc::BusType bus;
    PortControlBlock* (*open)(uint16_t, uint32_t, uint32_t, uint16_t, int16_t*);
    void (*close)(PortControlBlock*, uint16_t);
    bool ast;
};

class BoardLinesTest : public testsupport::MachineTest,
                       public ::testing::WithParamInterface<Board> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvana-boards-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (auto& s : streams_)
            if (s.b) GetParam().close(s.b, 0);
        MachineTest::TearDown();
        fs::remove_all(dir_);
    }

    // One port's traffic: what goes out, what is to come back, how far.
    struct Stream {
        PortControlBlock* b = nullptr;
        std::string out, in, got;
        size_t sent = 0;
        fs::path out_file;
    };

    bool carrier(const PortControlBlock& b) {
        return m().io().in8(uint16_t(b.io_base + uart::MSR)) & uart::MSR_DCD;
    }

    fs::path dir_;
    std::array<Stream, 2> streams_;
};

TEST_P(BoardLinesTest, TwoPortsOnOneLineStreamEachWayAtOnce) {
    const Board& board = GetParam();
    pc::MachineConfig c = testsupport::stepped_config();
    c.stepped = false;
    c.bus = board.bus;
    for (int i = 0; i < 2; ++i) {
        Stream& s = streams_[size_t(i)];
        s.out = random_bytes(kSize, uint32_t(2 * i + 1));
        s.in = random_bytes(kSize, uint32_t(2 * i + 2));
        const fs::path in_file = dir_ / ("in" + std::to_string(i));
        s.out_file = dir_ / ("out" + std::to_string(i));
        std::ofstream(in_file, std::ios::binary) << s.in;
        // It starts on our go, once both ports are open; it ends when it
        // has received everything and sent everything.
        auto line = std::make_shared<host::ExecLine>(
            "head -c 1 >/dev/null; cat '" + in_file.string() + "' & head -c " +
            std::to_string(kSize) + " > '" + s.out_file.string() + "'; wait");
        pc::BoardPortConfig& port = board.ast ? c.boards.ast[size_t(i)] : c.boards.digi[size_t(i)];
        port = {true, line};
    }
    boot(c);
    for (uint16_t i = 0; i < 2; ++i) {
        int16_t status = 1;
        streams_[i].b = board.open(i, 4000, 4000, 0, &status);
        ASSERT_NE(streams_[i].b, nullptr) << status;
        com_set_line(*streams_[i].b, 115200, 0, 8, 1);
    }
    ASSERT_EQ(streams_[0].b->slot, streams_[1].b->slot) << "one interrupt line";
    for (Stream& s : streams_) com_put_char(*s.b, 'g');

    // The terminal's way: whatever there is room for, whatever has come,
    // then idle; once it stops for a while, as when it draws a screen.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool paused = false;
    auto busy = [&] {
        for (Stream& s : streams_)
            if (s.got.size() < kSize || carrier(*s.b)) return true;
        return false;
    };
    while (busy() && std::chrono::steady_clock::now() < deadline) {
        for (Stream& s : streams_) {
            while (s.sent < kSize && com_put_char(*s.b, uint8_t(s.out[s.sent])) == 0) ++s.sent;
            for (int16_t ch; s.got.size() < kSize && (ch = com_get_char(*s.b)) >= 0;)
                s.got += char(ch);
        }
        if (!paused && streams_[0].got.size() > kSize / 4) {
            paused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        m().cpu().idle();
    }
    for (size_t i = 0; i < streams_.size(); ++i) {
        const Stream& s = streams_[i];
        EXPECT_EQ(s.got.size(), kSize) << "port " << i << " received";
        EXPECT_TRUE(s.got == s.in) << "port " << i << ": the bytes that came differ";
        EXPECT_FALSE(carrier(*s.b)) << "port " << i << ": the program did not end";
        EXPECT_TRUE(testsupport::slurp(s.out_file) == s.out)
            << "port " << i << ": the bytes sent differ";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardLinesTest,
    ::testing::Values(Board{"Ast", pc::BusType::Isa, ast_open, ast_close, true},
                      Board{"DigiIsa", pc::BusType::Isa, digi_open, digi_close, false},
                      Board{"DigiMicroChannel", pc::BusType::MicroChannel, digi_open, digi_close,
                            false}),
    [](const ::testing::TestParamInfo<Board>& info) { return std::string(info.param.name); });

}  // namespace
