/*
 * Runs the host side of a serial port against real far ends: child programs, TCP and unix sockets,
 * and pseudo-terminals. A test makes a line, boots a machine with it on the first serial port, and
 * then acts as the guest through the UART registers while it plays the other end on a descriptor.
 * Raising DTR opens the port and lets received data through, dropping it hangs up, and the modem
 * inputs show whether the far end is there. The later tests cover the lock files of tty devices
 * and the messages for bad specs.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/exec_line.h"
#include "host/line_error.h"
#include "host/line_factory.h"
#include "host/telnet_line.h"
#include "host/telnet_stream.h"
#include "host/tty_line.h"
#include "support/machine_fixture.h"
#include "support/tcp_peer.h"
#include "support/uart_port.h"

namespace {

using testsupport::UartPort;
using testsupport::wait_until;

// The inputs of a line whose far end is connected; a carrier that drops is awaited as 0, with all
// of them low.
constexpr uint8_t kHigh = pc::MSR_CTS | pc::MSR_DSR | pc::MSR_DCD;

// Holds NUL, CR, ^C and 0xFF among the rest, the bytes that a terminal layer or Telnet would
// change.
std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

// A temporary directory, removed with its contents.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp() writes the final name over the X characters, so this has to be an array that
        // can be modified.
        char tmpl[] = "/tmp/corvana-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Reads from a descriptor until `n` bytes came or the time ran out.
std::string read_fd(int fd, size_t n, int timeout_ms = 10000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Returns what it has on end of file, on an error or when the time is up, so a caller sees a
    // failure as a short string. The 100 ms polls let the loop look at the clock while nothing
    // arrives.
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        // Asks for no more than is still missing, so bytes beyond n stay in the descriptor for the
        // next call.
        ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (k <= 0) break;
        got.append(buf, size_t(k));
    }
    return got;
}

// Goes on after partial writes and waits for room when the descriptor does not block. Any other
// error ends it without a report, and the test then notices the missing bytes at the far side.
void write_fd(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t k = write(fd, s.data() + off, s.size() - off);
        if (k > 0)
            off += size_t(k);
        else if (errno != EAGAIN && errno != EINTR)
            return;
        else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

// A listening unix socket at `path`; -1 when it cannot be made.
int unix_listener(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    // bind() creates the socket file, so the path must not exist yet. Once listen() has succeeded
    // a client can connect before anyone accepts.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A line spec for a loopback listener.
std::string loopback_spec(const char* kind, const testsupport::TcpListener& listener) {
    return std::string(kind) + ":127.0.0.1:" + std::to_string(listener.port());
}

// start() has to come before port(), since the UART access is made for the machine that it boots.
// Tests that need the line later, for its pid or its Telnet state, keep their own shared pointer
// and pass a copy.
class LineBackendTest : public testsupport::MachineTest {
  protected:
    void start(std::shared_ptr<pc::Line> line) {
        pc::MachineConfig c;
        c.com[0].line = std::move(line);
        boot(c);
        port_ = std::make_unique<UartPort>(m(), 0x3F8);
    }
    UartPort& port() { return *port_; }
    std::unique_ptr<UartPort> port_;
};

TEST_F(LineBackendTest, ExecRunsTheProgramOnARawPty) {
    start(host::make_line("exec:cat", {}));
    // Output of the program is held until DTR rises, so tests of data raise it before they read.
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    // Raw mode: every byte value goes through cat unchanged, CR and ^C too.
    std::string data = all_bytes() + all_bytes();
    ASSERT_TRUE(port().write(data));
    EXPECT_EQ(port().read(data.size()), data);
}

TEST_F(LineBackendTest, ExecCarrierDropsWhenTheProgramExitsAfterItsOutput) {
    // The doubled backslashes leave the escapes to the shell's printf, which turns them into CR
    // and LF.
    start(host::make_line("exec:printf 'bye\\r\\n'", {}));
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(5), "bye\r\n");
    EXPECT_TRUE(port().wait_inputs(0));
}

// The program has ended before the port is first opened: opening it is the
// call that gets its output, once, and no new start of the program.
TEST_F(LineBackendTest, AProgramThatEndedBeforeTheOpenIsHeardOnceThenTheCarrierDrops) {
    start(host::make_line("exec:printf 'bye\\r\\n'", {}));
    // Gives the program time to finish before DTR rises. Had the rise started it again, a second
    // "bye" would show up in the last read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(5), "bye\r\n");
    EXPECT_TRUE(port().wait_inputs(0));
    EXPECT_EQ(port().read(1, std::chrono::milliseconds(300)), "");
}

TEST_F(LineBackendTest, ExecCarrierDropsOnlyAfterTheBytesBeforeItAreRead) {
    // 5000 bytes are sent and 4000 read, which leaves 1000 on the way when the program is gone.
    // The carrier has to stay up for those, or a guest that stops reading at loss of carrier would
    // lose them.
    start(host::make_line("exec:head -c 5000 /dev/zero", {}));
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(4000).size(), 4000u);
    // The program has gone and the line has read its end; what it wrote
    // last still waits for the UART, which has no room for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(port().inputs() & pc::MSR_DCD, pc::MSR_DCD);
    EXPECT_EQ(port().read(1000).size(), 1000u);
    EXPECT_TRUE(port().wait_inputs(0));
}

// What the far end writes before the port is opened waits for it, on every
// line whose far end is a program or a host; a tty's device is left as it is.
TEST_F(LineBackendTest, FirstBytesWaitUntilThePortIsOpened) {
    auto line = std::make_shared<host::ExecLine>("printf ABCDEFGH; exec cat");
    start(line);
    // The carrier already shows without DTR; only the data is held back.
    EXPECT_TRUE(port().wait_inputs(kHigh));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(port().read(1, std::chrono::milliseconds(200)), "") << "delivered before the open";
    // Nor do they come when a program that sends asks for received bytes
    // (clearing the receive FIFO makes room) before it raises DTR.
    for (char c : std::string("xyz")) {
        ASSERT_TRUE(port().write(std::string(1, c)));
        // Writes 03h to the FIFO control register: bit 0 enables the FIFOs and bit 1 empties the
        // receive side. The cat may send x, y and z back as well, so the last read asks for the
        // eight greeting bytes alone.
        m().io().out8(0x3F8 + pc::Uart::FCR, 0x03);
    }
    EXPECT_EQ(port().read(1, std::chrono::milliseconds(200)), "") << "delivered while sending";
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(8), "ABCDEFGH");
}

TEST_F(LineBackendTest, AHostThatGreetsAtOnceKeepsItsFirstLetter) {
    testsupport::TcpListener listener;
    auto line = host::make_line(loopback_spec("tcp", listener), {});
    // The connection is made inside make_line(), so the greeting can be written before the machine
    // exists.
    testsupport::TcpSocket peer = listener.accept_one();
    ASSERT_TRUE(peer.valid());
    write_fd(peer.fd(), "Welcome\r\n");
    start(line);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(9), "Welcome\r\n");
}

TEST_F(LineBackendTest, ExecDtrDropHangsUpAndDtrRiseStartsAgain) {
    auto line = std::make_shared<host::ExecLine>("printf 'started\\r\\n'; exec cat");
    start(line);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(9), "started\r\n");
    // Kept for the check below. Signal 0 only asks whether a process exists, and one that has
    // ended but was not waited for still does, so a failing kill() shows that the line collected
    // its child.
    pid_t first = line->pid();
    port().set_mcr(0);
    EXPECT_TRUE(port().wait_inputs(0));
    // Reaped: no such process any more.
    EXPECT_TRUE(wait_until([&] { return kill(first, 0) != 0; }));
    // RTS stays low this time, and CTS rises all the same. The second "started" proves a new
    // program, not the old one continued.
    port().set_mcr(pc::MCR_DTR);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    EXPECT_EQ(port().read(9), "started\r\n");
}

TEST_F(LineBackendTest, ExecDtrBackBeforeTheHungUpProgramHasGoneStartsItAgain) {
    auto line = std::make_shared<host::ExecLine>("printf 'started\\r\\n'; exec cat");
    start(line);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(9), "started\r\n");
    // A glitch, as when a port is opened again: down and straight up.
    port().set_mcr(0);
    // The old program may still be ending when DTR is back. The rise must not get lost in that
    // time, so a second greeting is required, and then an answer from the new cat.
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_EQ(port().read(9), "started\r\n") << "the program runs again";
    ASSERT_TRUE(port().write("echo"));
    EXPECT_EQ(port().read(4), "echo");
}

TEST_F(LineBackendTest, ExecChildIsEndedWhenTheMachineCloses) {
    // An ignored signal stays ignored across exec, so hanging up does not end this sleep. The line
    // has to use something stronger, and the check straight after shutdown() allows no delay: by
    // then the child must be ended and waited for.
    auto line = std::make_shared<host::ExecLine>("trap '' HUP; exec sleep 60");
    pid_t pid = line->pid();
    start(line);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    m().shutdown();
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(LineBackendTest, LoopbackPlugReturnsDataAndModemLines) {
    start(host::make_line("loopback", {}));
    EXPECT_EQ(port().inputs(), 0);
    port().set_mcr(pc::MCR_RTS);
    EXPECT_EQ(port().inputs(), pc::MSR_CTS);
    // Writes the whole register, so RTS falls as DTR rises: CTS goes low while DSR and DCD come
    // up. RTS feeds CTS, and DTR feeds the other two.
    port().set_mcr(pc::MCR_DTR);
    EXPECT_EQ(port().inputs(), pc::MSR_DSR | pc::MSR_DCD);
    std::string data = all_bytes();
    ASSERT_TRUE(port().write(data));
    EXPECT_EQ(port().read(data.size()), data);
}

TEST_F(LineBackendTest, TcpCarrierFollowsTheConnection) {
    testsupport::TcpListener listener;
    auto line = host::make_line(loopback_spec("tcp", listener), {});
    testsupport::TcpSocket peer = listener.accept_one();
    ASSERT_TRUE(peer.valid());
    start(line);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    std::string data = all_bytes();
    write_fd(peer.fd(), data);
    EXPECT_EQ(port().read(data.size()), data);
    ASSERT_TRUE(port().write(data));
    EXPECT_EQ(read_fd(peer.fd(), data.size()), data);
    // Closes the far end, which must take all the inputs down. The line does not redial by itself;
    // DTR has to fall and rise again, and the new connection then arrives at the same listener.
    peer.reset();
    EXPECT_TRUE(port().wait_inputs(0));
    // Raising DTR again dials again.
    port().set_mcr(0);
    port().set_mcr(pc::MCR_DTR);
    testsupport::TcpSocket again = listener.accept_one();
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(port().wait_inputs(kHigh));
}

TEST_F(LineBackendTest, TelnetEscapesIacAndKeepsCommandsOffTheData) {
    testsupport::TcpListener listener;
    auto line = host::make_line(loopback_spec("telnet", listener), {});
    testsupport::TcpSocket peer = listener.accept_one();
    ASSERT_TRUE(peer.valid());
    start(line);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    // Our opening negotiation: WILL/DO BINARY, WILL/DO SGA, DO ECHO.
    std::string opening = read_fd(peer.fd(), 15);
    EXPECT_EQ(opening,
              std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x01", 15));
    // Agree to everything, mix in commands and an escaped FF.
    std::string from_peer(
        "\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03"
        "a\xFF\xFF"
        "b\xFF\xF1"
        "c\r\x00"
        "d",
        25);
    // The first 15 bytes are five agreements of three bytes each. Of the other ten the guest gets
    // seven: the doubled FF becomes one, and the two-byte command FF F1 vanishes. The NUL after CR
    // is kept because binary mode has been agreed. Both strings carry a length since they contain
    // NUL bytes.
    write_fd(peer.fd(), from_peer);
    EXPECT_EQ(port().read(7), std::string("a\xFF"
                                          "bc\r\x00"
                                          "d",
                                          7));
    // Going out, FF is doubled, and CR travels without a NUL because the outgoing direction is
    // binary too.
    ASSERT_TRUE(port().write(std::string("\xFF\r", 2)));
    EXPECT_EQ(read_fd(peer.fd(), 3), std::string("\xFF\xFF\r", 3));
    auto* telnet = dynamic_cast<host::TelnetLine*>(line.get());
    ASSERT_NE(telnet, nullptr);
    {
        // The Telnet state belongs to the line, which works on it while the machine runs, so it is
        // read under the device lock.
        std::lock_guard lock(m().io().device_mutex());
        EXPECT_TRUE(telnet->telnet().binary_in());
        EXPECT_TRUE(telnet->telnet().binary_out());
        EXPECT_TRUE(telnet->telnet().remote_echo());
    }
}

TEST(TelnetStreamTest, TextModeSendsCrNulAndDropsTheNulOnReceipt) {
    host::TelnetStream t;
    t.start();
    std::string wire;
    // No option has been agreed, so this is text mode: CR goes out as CR NUL, and the four bytes
    // become six.
    const uint8_t out[] = {'a', '\r', 'b', 0xFF};
    t.send(out, sizeof out, wire);
    EXPECT_EQ(wire, std::string("a\r\0b\xFF\xFF", 6));
    host::TelnetStream::Received got;
    // CR NUL gives a bare CR, while CR LF passes as it is. FF F3 is a break, which is counted and
    // not put into the data. The last three bytes refuse option 5.
    const uint8_t in[] = {'x', '\r', 0, '\r', '\n', 0xFF, 0xF3, 0xFF, 0xFE, 0x05};
    t.receive(in, sizeof in, got);
    EXPECT_EQ(got.data, "x\r\r\n");
    EXPECT_EQ(got.breaks, 1);
    // DONT for an option we never had needs no answer.
    EXPECT_EQ(got.reply, "");
}

TEST_F(LineBackendTest, SocketListenTakesOnePeerAtATime) {
    TempDir dir;
    std::string path = (dir.path / "line.sock").string();
    start(host::make_line("socket:listen:" + path, {}));
    EXPECT_EQ(port().inputs(), 0);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    // connect() succeeds as soon as the listener's queue takes the peer, so it says nothing about
    // whether the line accepted it.
    auto connect_peer = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    int first = connect_peer();
    EXPECT_TRUE(port().wait_inputs(kHigh));
    int second = connect_peer();
    // The second is turned away.
    EXPECT_EQ(read_fd(second, 1, 2000), "");
    write_fd(first, "hi");
    EXPECT_EQ(port().read(2), "hi");
    close(first);
    EXPECT_TRUE(port().wait_inputs(0));
    close(second);
}

// A receiver's first request, sent while no peer is connected yet, reaches
// the peer when it comes.
TEST_F(LineBackendTest, SocketListenKeepsWhatIsSentBeforeThePeerComes) {
    TempDir dir;
    std::string path = (dir.path / "early.sock").string();
    start(host::make_line("socket:listen:" + path, {}));
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    // No carrier is up at this point, and the byte must be kept, not thrown away.
    ASSERT_TRUE(port().write("G"));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(read_fd(fd, 1), "G");
    close(fd);
}

TEST_F(LineBackendTest, SocketConnectsToAListener) {
    TempDir dir;
    std::string path = (dir.path / "peer.sock").string();
    int lfd = unix_listener(path);
    ASSERT_GE(lfd, 0);
    // Connects before anything has been accepted; the listener's queue holds the connection, so
    // accept4() finds it at once.
    auto line = host::make_line("socket:" + path, {});
    int peer = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    start(line);
    port().set_mcr(pc::MCR_DTR | pc::MCR_RTS);
    EXPECT_TRUE(port().wait_inputs(kHigh));
    ASSERT_TRUE(port().write("ping"));
    EXPECT_EQ(read_fd(peer, 4), "ping");

    // The last bytes before the port closes, as a receiver's final ACK, and
    // the machine ending at once: they still go out.
    ASSERT_TRUE(port().write("ack"));
    // Waits until the transmitter is wholly empty, so "ack" has left the UART and is in the line's
    // hands. Dropping DTR and shutting down must then send it before the socket closes.
    ASSERT_TRUE(
        testsupport::wait_until([&] { return port().in(pc::Uart::LSR)&pc::Uart::LSR_TEMT; }));
    port().set_mcr(0);
    m().shutdown();
    EXPECT_EQ(read_fd(peer, 3, 2000), "ack");
    close(peer);
    close(lfd);
}

// Uses a pseudo-terminal as the tty device: the line opens the slave by its path, and the test is
// the far end on the master.
class TtyLineTest : public LineBackendTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(slave_, &t);
        // Without raw mode the terminal layer would echo bytes and translate CR and LF.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        path_ = ttyname(slave_);
    }
    void TearDown() override {
        // Comes before the closes, so the base class cleans up while the pseudo-terminal still
        // exists.
        LineBackendTest::TearDown();
        close(master_);
        close(slave_);
    }
    termios slave_termios() {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // The slave stays open for the whole test, which lets slave_termios() read the settings that
    // the line has made on the same device.
    int master_ = -1, slave_ = -1;
    std::string path_;
    // Keeps the tests' lock files out of the system's lock directory.
    TempDir locks_;
};

TEST_F(TtyLineTest, FollowsTheUartFrameAndMovesData) {
    host::LineOptions options;
    options.lock_dir = locks_.path.string();
    start(host::make_line("tty:" + path_, options));
    // A pty has no modem lines: they read high.
    EXPECT_TRUE(port().wait_inputs(kHigh));
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t cflag;  // among CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
    };
    // A pty keeps CS8 and clears PARENB whatever it is told; the rest shows.
    constexpr tcflag_t kVisible = CSTOPB | PARODD | CMSPAR;
    // The speed is 115200 divided by the divisor, so 12 gives 9600 and 384 gives 300. In the LCR,
    // bits 0 and 1 choose the data bits, bit 2 the second stop bit, bit 3 parity, bit 4 even, and
    // bit 5 fixed parity. 1Ah is thus 7 bits with even parity, and 2Bh is 8 bits with the parity
    // bit fixed at 1, which termios writes as PARODD with CMSPAR.
    for (Case c : {Case{12, 0x03, B9600, CS8}, Case{48, 0x1A, B2400, CS7 | PARENB},
                   Case{6, 0x2B, B19200, CS8 | PARENB | PARODD | CMSPAR},
                   Case{1, 0x3F, B115200, CS8 | CSTOPB | PARENB | CMSPAR},
                   Case{384, 0x0A, B300, CS7 | PARENB | PARODD}}) {
        // Bit 7 of the LCR turns the first two registers into the divisor latch. Writing the frame
        // afterwards clears the bit, so that data can be moved again.
        port().out(pc::Uart::LCR, 0x80);
        port().out(pc::Uart::DLL, uint8_t(c.divisor));
        port().out(pc::Uart::DLM, uint8_t(c.divisor >> 8));
        port().out(pc::Uart::LCR, c.lcr);
        termios t = slave_termios();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << "divisor " << c.divisor;
        EXPECT_EQ(t.c_cflag & kVisible, c.cflag & kVisible) << "lcr " << int(c.lcr);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
    }
    // The last case left 7 data bits with parity, and all_bytes() needs all eight.
    port().out(pc::Uart::LCR, 0x03);
    std::string data = all_bytes();
    write_fd(master_, data);
    EXPECT_EQ(port().read(data.size()), data);
    ASSERT_TRUE(port().write(data));
    EXPECT_EQ(read_fd(master_, data.size()), data);
}

TEST_F(TtyLineTest, LockFileRefusesALiveHolderAndTakesOverAStaleOne) {
    host::LineOptions options;
    options.lock_dir = locks_.path.string();
    // The pty's slave is /dev/pts/N: the lock names its path below /dev.
    ASSERT_EQ(path_.rfind("/dev/pts/", 0), 0u) << path_;
    // The nine characters of "/dev/pts/" are cut off, so /dev/pts/3 has the lock LCK..pts_3.
    std::string lock_file = (locks_.path / ("LCK..pts_" + path_.substr(9))).string();
    {
        // Lives until the end of this block, and its lock file must go with it. The second open is
        // refused although the holder is this same process.
        auto line = host::make_line("tty:" + path_, options);
        std::ifstream in(lock_file);
        long pid = 0;
        in >> pid;
        EXPECT_EQ(pid, long(getpid()));
        try {
            host::make_line("tty:" + path_, options);
            ADD_FAILURE() << "a second open of a locked device succeeded";
        } catch (const host::LineError& e) {
            EXPECT_NE(std::string(e.what()).find("in use by process " + std::to_string(getpid())),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    // A lock left by a process that has ended.
    pid_t dead = fork();
    // _exit() leaves the child at once, without running the test program's exit handlers.
    if (dead == 0) _exit(0);
    // Until it is waited for, the ended child would still count as an existing process and its
    // lock would not be stale.
    waitpid(dead, nullptr, 0);
    // The unnamed stream closes at the end of this statement, so the pid is in the file before the
    // device is opened.
    std::ofstream(lock_file) << "      " << dead << "\n";
    auto line = host::make_line("tty:" + path_, options);
    std::ifstream in(lock_file);
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, long(getpid()));
}

TEST_F(TtyLineTest, ADeviceReachedThroughALinkTakesTheDevicesOwnLock) {
    host::LineOptions options;
    options.lock_dir = locks_.path.string();
    const std::filesystem::path link = locks_.path / "modem-link";
    std::filesystem::create_symlink(path_, link);
    // Stays alive during the second open. That one uses the device's own path and is refused only
    // if the lock was named after the link's target.
    auto line = host::make_line("tty:" + link.string(), options);
    try {
        host::make_line("tty:" + path_, options);
        ADD_FAILURE() << "the device was opened again through its own path";
    } catch (const host::LineError& e) {
        EXPECT_NE(std::string(e.what()).find("in use by process"), std::string::npos) << e.what();
    }
}

TEST(LineFactoryTest, BadSpecsAreRefusedWithAMessage) {
    TempDir dir;
    std::string not_socket = (dir.path / "plain").string();
    std::ofstream(not_socket) << "x";
    struct Case {
        std::string spec;
        std::string says;
    };
    // Each message has to contain the given words and stay on one line. The listen case names an
    // existing plain file, which has to be refused and not replaced by a socket. The "refused"
    // case needs a host where nothing listens on port 1.
    for (const Case& c : std::vector<Case>{
             {"frob", "unknown line"},
             {"exec:", "no command"},
             {"tty:", "no device"},
             {"tty:/dev/no-such-tty", "No such file"},
             {"tty:" + not_socket, "not a terminal"},
             {"tcp:127.0.0.1", "HOST:PORT"},
             {"tcp:127.0.0.1:1", "refused"},
             {"tcp:127.0.0.1:99999", "port 99999 is not between 1 and 65535"},
             {"telnet:127.0.0.1:0", "port 0 is not between 1 and 65535"},
             {"tcp:127.0.0.1:65536", "not between 1 and 65535"},
             {"telnet::23", "HOST:PORT"},
             {"socket:" + (dir.path / "none.sock").string(), "No such file"},
             {"socket:listen:" + not_socket, "not a socket"},
         }) {
        try {
            host::LineOptions o;
            o.lock_dir = dir.path.string();
            host::make_line(c.spec, o);
            ADD_FAILURE() << c.spec << " was accepted";
        } catch (const host::LineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.spec << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
    // A valid choice and no error: the port simply gets no line.
    EXPECT_EQ(host::make_line("none", {}), nullptr);
}

}  // namespace
