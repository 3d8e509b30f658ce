// The driver on real lines: programs on a pseudo-terminal and a peer on a
// unix socket, on the threaded machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "codes/result_codes.h"
#include "host/exec_line.h"
#include "host/socket_line.h"
#include "serial/driver.h"
#include "serial/uart_regs.h"
#include "support/command.h"
#include "support/machine_fixture.h"
#include "support/random_bytes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::random_bytes;
using namespace serial;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileSize = 4 << 20;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SerialLinesTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvana-serial-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (b_) com_close(b_, 0);
        MachineTest::TearDown();
        fs::remove_all(dir_);
    }

    void start(std::shared_ptr<pc::Line> line) {
        pc::MachineConfig c = testsupport::stepped_config();
        c.stepped = false;
        c.com[0].line = std::move(line);
        boot(c);
        int16_t status = 1;
        b_ = com_open(0, 4000, 4000, 0, &status);
        ASSERT_NE(b_, nullptr) << status;
        com_set_line(*b_, 115200, 0, 8, 1);
    }

    pc::Cpu& cpu() { return m().cpu(); }

    // Sends every byte, waiting (idle) while the transmit queue is full.
    void send_all(const std::string& data) {
        for (char c : data)
            while (com_put_char(*b_, uint8_t(c)) == codes::PXCQUEUEISFULL) cpu().idle();
    }

    // Takes `n` bytes as the terminal does: whatever is there, then idle.
    // Every so often it stops to do something else, as the terminal does
    // when it draws a screen, and the line has to wait for it.
    std::string receive(size_t n, std::chrono::seconds limit = std::chrono::seconds(300)) {
        std::string got;
        got.reserve(n);
        auto deadline = Clock::now() + limit;
        size_t next_pause = 100'000;
        while (got.size() < n && Clock::now() < deadline) {
            int16_t c = com_get_char(*b_);
            if (c < 0) {
                cpu().idle();
                continue;
            }
            got += char(c);
            // Also near the end, when the program may have written its last
            // bytes and gone while they wait for the terminal.
            if (got.size() == next_pause || got.size() + 20'000 == n)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (got.size() == next_pause) next_pause += 1'000'000;
        }
        if (got.size() < n) {
            auto& io = m().io();
            ADD_FAILURE() << "stalled: IER " << int(io.in8(0x3F9)) << " IIR " << int(io.in8(0x3FA))
                          << " LSR " << int(io.in8(0x3FD)) << " MSR " << int(io.in8(0x3FE))
                          << " flags " << b_->flags << " flow " << b_->flow << " count "
                          << b_->rx_queue.count << " IMR " << int(io.in8(0x21));
        }
        return got;
    }

    bool carrier() { return m().io().in8(0x3FE) & uart::MSR_DCD; }

    fs::path dir_;
    PortControlBlock* b_ = nullptr;
};

TEST_F(SerialLinesTest, FourMebibytesGoOutToAProgramThatWritesThemToDisk) {
    const std::string data = random_bytes(kFileSize, 1);
    const fs::path out = dir_ / "out.bin";
    start(std::make_shared<host::ExecLine>("head -c " + std::to_string(kFileSize) + " > " +
                                           testsupport::shell_quoted(out.string())));
    send_all(data);
    ASSERT_TRUE(testsupport::wait_until([&] { return !carrier(); }, std::chrono::seconds(60)))
        << "the program did not end";
    EXPECT_TRUE(read_file(out) == data) << "the file differs";
}

TEST_F(SerialLinesTest, FourMebibytesComeBackFromAProgramThatReadsThem) {
    const std::string data = random_bytes(kFileSize, 2);
    const fs::path in = dir_ / "in.bin";
    std::ofstream(in, std::ios::binary) << data;
    // It starts on our go, once the port is open: what a program sends
    // before that meets a UART that nobody has set up yet.
    start(std::make_shared<host::ExecLine>("head -c 1 >/dev/null; cat " +
                                           testsupport::shell_quoted(in.string())));
    com_put_char(*b_, 'g');
    const std::string got = receive(kFileSize);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the bytes differ";
}

// Both streams at once, each byte that one way moves on its own beside the
// other's.
TEST_F(SerialLinesTest, AMebibyteComesBackFromAProgramThatEchoesItWhileItGoesOut) {
    const std::string data = random_bytes(1 << 20, 5);
    start(std::make_shared<host::ExecLine>("exec cat"));
    std::string got;
    got.reserve(data.size());
    size_t sent = 0;
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (got.size() < data.size() && Clock::now() < deadline) {
        bool moved = false;
        for (; sent < data.size() && com_put_char(*b_, uint8_t(data[sent])) == codes::PXCSUCCESSFUL;
             ++sent)
            moved = true;
        for (int16_t c; (c = com_get_char(*b_)) >= 0; moved = true) got += char(c);
        if (!moved) cpu().idle();
    }
    ASSERT_EQ(got.size(), data.size()) << "sent " << sent;
    EXPECT_TRUE(got == data) << "the echo differs";
}

TEST_F(SerialLinesTest, PeerThatStopsReadingFillsTheQueueAndLosesNothing) {
    const fs::path gate = dir_ / "gate", out = dir_ / "out.bin";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string data = random_bytes(1 << 20, 3);
    start(std::make_shared<host::ExecLine>("cat " + testsupport::shell_quoted(gate.string()) +
                                           " >/dev/null; head -c " + std::to_string(data.size()) +
                                           " > " + testsupport::shell_quoted(out.string())));
    // The program waits at the gate and reads nothing from the line.
    size_t sent = 0;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (; sent < data.size() && Clock::now() < deadline; ++sent) {
        if (com_put_char(*b_, uint8_t(data[sent])) == codes::PXCSUCCESSFUL) continue;
        // Full: once the line has taken all it can, it stays full.
        auto settle = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < settle) cpu().idle();
        if (com_put_char(*b_, uint8_t(data[sent])) != codes::PXCSUCCESSFUL) break;
    }
    ASSERT_LT(sent, data.size()) << "the queue never filled";
    EXPECT_EQ(b_->tx_queue.count, b_->tx_queue.size);
    EXPECT_EQ(com_put_char(*b_, uint8_t(data[sent])), codes::PXCQUEUEISFULL);

    int fd = open(gate.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    send_all(data.substr(sent));
    ASSERT_TRUE(testsupport::wait_until([&] { return !carrier(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(read_file(out) == data) << "bytes were lost or changed";
}

TEST_F(SerialLinesTest, RtsCtsBurstTwiceTheQueueArrivesWhole) {
    const fs::path path = dir_ / "peer.sock";
    start(std::make_shared<host::SocketListenLine>("socket:listen", path.string()));
    flow_rts_cts(*b_, true);
    const std::string burst = random_bytes(8000, 4);

    int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_un a = host::unix_address("peer", path.string());
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::thread writer([&] {
        size_t off = 0;
        while (off < burst.size()) {
            ssize_t n = write(peer, burst.data() + off, burst.size() - off);
            if (n <= 0) break;
            off += size_t(n);
        }
    });

    // The terminal is busy: the queue fills to the high mark and RTS drops.
    ASSERT_TRUE(testsupport::wait_until([&] { return b_->rx_queue.count >= 2800; }));
    EXPECT_FALSE(m().io().in8(0x3FC) & uart::MCR_RTS);
    EXPECT_FALSE(b_->has_flow(FL_RTS_UP));
    const std::string got = receive(burst.size(), std::chrono::seconds(30));
    writer.join();
    close(peer);
    EXPECT_TRUE(got == burst) << got.size() << " bytes";
    EXPECT_TRUE(m().io().in8(0x3FC) & uart::MCR_RTS) << "raised again once drained";
}

}  // namespace
