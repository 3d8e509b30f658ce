// ZMODEM against Debian's lrzsz (sz, rz) on the far end of COM1, run over
// `exec:` on a pseudo-terminal, in both directions; and through a telnet
// host. Files must arrive byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "codes/result_codes.h"
#include "host/line_factory.h"
#include "support/far_end_fixture.h"
#include "support/tcp_peer.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using runtime::Value;
using namespace codes;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The value must stay well above the 65536 passed to run_killing_peer() below, or a transfer could
// be over before the far end is killed. Here it is 262144 bytes, and 4194304 in builds without a
// sanitizer.
constexpr size_t kLarge = 256 << 10;
#else
constexpr size_t kLarge = 4 << 20;
#endif

using testsupport::random_data;
using testsupport::read_file;
using testsupport::shell_quoted;
using testsupport::write_file;

// Every byte value, then long runs of what ZMODEM must escape or watch for.
Bytes awkward_bytes() {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i));
    // Left unescaped, a run of 0x18 would read as ZMODEM's cancel sequence, and 0x11 and 0x13,
    // with or without the top bit, as flow control. 0xFF is what telnet has to double.
    for (uint8_t c : {0x18, 0x11, 0x13, 0x91, 0x93, 0x0D, 0x8D, 0x10, 0xFF, 0x7F})
        b.insert(b.end(), 700, c);
    // ZMODEM singles out a CR that follows '@', so the pairs come in both orders: first each CR
    // has an '@' before it, then the run starts with a CR that has none.
    for (int i = 0; i < 600; ++i) {
        b.push_back('@');
        b.push_back('\r');
    }
    for (int i = 0; i < 600; ++i) {
        b.push_back('\r');
        b.push_back('@');
    }
    // Something that looks like a header in the data.
    for (const char* s : {"**\x18"
                          "B0800000000022d\r\n",
                          "rz\r**\x18"
                          "B00000000000000\r\n"})
        b.insert(b.end(), s, s + std::char_traits<char>::length(s));
    // The result is 9699 bytes: 256, ten runs of 700, two of 1200 and 43 of false headers. Those
    // literals are split after \x18 because a hex escape would otherwise take in the B and the
    // digits after it.
    return b;
}

// A telnet host on a loopback port: it offers binary mode and suppressed
// go-ahead both ways and echo, agrees to nothing else, and runs `command`
// on a pseudo-terminal for the one caller, IAC escaped both ways.
class TelnetHost {
  public:
    // The thread works on its own copies of `dir` and `command`, so the caller's arguments may be
    // temporaries.
    TelnetHost(const fs::path& dir, std::string command)
        : thread_([this, dir, command] { serve(dir, command); }) {}
    // Blocks until serve() returns, which after a call has been accepted means that the command
    // has been waited for. A test can therefore close the block that holds the host and then read
    // the files the command wrote.
    ~TelnetHost() { thread_.join(); }
    uint16_t port() const { return listener_.port(); }

  private:
    static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                             SE = 240, OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3;

    void serve(const fs::path& dir, const std::string& command) {
        testsupport::TcpSocket caller = listener_.accept_one();
        if (!caller.valid()) return;
        int master = -1;
        pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            // Raw mode keeps the pseudo-terminal from echoing, translating CR and LF, or acting on
            // control characters, all of which would change the ZMODEM stream.
            termios t{};
            tcgetattr(0, &t);
            cfmakeraw(&t);
            tcsetattr(0, TCSANOW, &t);
            if (chdir(dir.c_str()) == 0)
                execl("/bin/sh", "sh", "-c", (command + " 2>/dev/null").c_str(), nullptr);
            // Reached only when chdir() or execl() fails. _exit() ends the forked copy at once,
            // without running the test program's exit handlers or flushing its buffers a second
            // time.
            _exit(127);
        }
        const uint8_t offer[] = {IAC,     WILL, OPT_BINARY, IAC,     DO,  OPT_BINARY, IAC,     WILL,
                                 OPT_SGA, IAC,  DO,         OPT_SGA, IAC, WILL,       OPT_ECHO};
        write_all(caller.fd(), offer, sizeof offer);
        relay(caller.fd(), master);
        // Closing the master comes before the wait: it hangs up the terminal, so a command that is
        // still running when the caller has gone is told to end and waitpid() does not wait on it
        // for good.
        close(master);
        waitpid(child, nullptr, 0);
    }

    void relay(int net, int pty) {
        // State and verb live outside the loop because a telnet sequence may be split between two
        // reads. If one read ends with IAC, the next one starts in Command.
        enum { Data, Command, Option, Sub, SubIac } state = Data;
        uint8_t verb = 0;
        for (;;) {
            pollfd p[2] = {{net, POLLIN, 0}, {pty, POLLIN, 0}};
            // Thirty seconds without a byte from either side ends the relay, so a stalled transfer
            // cannot hold up the join in the destructor for ever.
            if (poll(p, 2, 30000) <= 0) return;
            uint8_t buf[4096], out[8192];
            size_t n_out = 0;
            // Any event counts, not just POLLIN: when the command exits the terminal reports a
            // hang-up, and the read() then returns what is left or fails, which ends the relay.
            if (p[1].revents) {
                ssize_t n = read(pty, buf, sizeof buf);
                if (n <= 0) return;  // the command has ended
                for (ssize_t i = 0; i < n; ++i) {
                    // Doubling can at most turn 4096 bytes read into 8192, which is the size of
                    // `out`.
                    if (buf[i] == IAC) out[n_out++] = IAC;
                    out[n_out++] = buf[i];
                }
                write_all(net, out, n_out);
                // The same buffer serves the other direction below, so the count starts again;
                // otherwise terminal output would be written back to the command.
                n_out = 0;
            }
            if (p[0].revents) {
                ssize_t n = read(net, buf, sizeof buf);
                if (n <= 0) return;
                uint8_t reply[3 * 4096];
                size_t n_reply = 0;
                for (ssize_t i = 0; i < n; ++i) {
                    const uint8_t c = buf[i];
                    switch (state) {
                        case Data:
                            if (c == IAC)
                                state = Command;
                            else
                                out[n_out++] = c;
                            break;
                        case Command:
                            // A doubled IAC is one data byte of 255, so FF FF from the caller
                            // reaches the command as a single FF.
                            if (c == IAC) {
                                out[n_out++] = IAC;
                                // Back to Data at once, since the pair is complete and the next
                                // byte stands by itself.
                                state = Data;
                            } else if (c >= WILL && c <= DONT) {
                                verb = c;
                                state = Option;
                            } else {
                                // Only SB opens a longer sequence. Other commands are two bytes
                                // long and are dropped whole.
                                state = c == SB ? Sub : Data;
                            }
                            break;
                        case Option: {
                            // What we offered is agreed to already; the
                            // rest is refused.
                            const bool ours =
                                c == OPT_BINARY || c == OPT_SGA || (c == OPT_ECHO && verb == DO);
                            // Only WILL and DO get a refusal. WONT and DONT pass unanswered, as a
                            // reply to them could start an endless exchange. For example, DO 24 is
                            // answered with WONT 24, and WILL 1 with DONT 1, because echo is
                            // offered in one direction only.
                            if (!ours && (verb == WILL || verb == DO)) {
                                reply[n_reply++] = IAC;
                                reply[n_reply++] = verb == WILL ? DONT : WONT;
                                reply[n_reply++] = c;
                            }
                            state = Data;
                            break;
                        }
                        case Sub:
                            if (c == IAC) state = SubIac;
                            break;
                        case SubIac:
                            // Only IAC SE closes a subnegotiation. IAC followed by anything else,
                            // a doubled IAC included, is still part of its contents, which are
                            // discarded.
                            state = c == SE ? Data : Sub;
                            break;
                    }
                }
                write_all(net, reply, n_reply);
                write_all(pty, out, n_out);
            }
        }
    }

    static void write_all(int fd, const uint8_t* data, size_t n) {
        // write() may take only part of the data, so the loop goes on from where it stopped. On an
        // error the rest is dropped, and the relay finds out about a closed side at its next poll
        // or read.
        while (n) {
            ssize_t w = write(fd, data, n);
            if (w <= 0) return;
            data += w;
            n -= size_t(w);
        }
    }

    // Declared before the thread because members are built in this order: the listener must exist
    // before serve() uses it and before a test asks for port().
    testsupport::TcpListener listener_;
    std::thread thread_;
};

class ZmodemLrzszTest : public testsupport::FarEndTest {
  protected:
    // `spec` may be a path or a wildcard pattern, and `resume` asks for crash recovery. The call
    // returns once the whole batch is over, with its result code.
    int16_t send(const std::string& spec, bool resume = false) {
        return api::call("PXTZMODEM",
                         {Value::integer(0), Value::string(spec), Value::logical(resume)})
            .as_integer();
    }
    // No name is passed, since ZMODEM's sender supplies the names. The tests look for the files in
    // ours() under the names given to sz.
    int16_t receive() { return api::call("PXRZMODEM", {Value::integer(0)}).as_integer(); }
};

// An empty file, a single byte, and the lengths on either side of ZMODEM's usual full data
// subpacket of 1024 bytes.
const size_t kSizes[] = {0, 1, 1023, 1024, 1025};

TEST_F(ZmodemLrzszTest, SingleFilesBothWays) {
    for (size_t n : kSizes) {
        const std::string what = std::to_string(n) + " bytes";
        Bytes data = random_data(n, uint32_t(n + 3));
        write_file(ours() / "out.bin", data);
        // Each round uses the same name, so the copy from the last round has to go first.
        fs::remove(theirs() / "out.bin");
        start("rz -q -b");
        EXPECT_EQ(send((ours() / "out.bin").string()), PXCSUCCESSFUL) << what;
        // The far end may still be closing its file when send() returns, so its exit is awaited
        // before the file is read. In the other direction the file is ours and needs no such wait.
        ASSERT_TRUE(peer_done()) << what;
        EXPECT_EQ(read_file(theirs() / "out.bin"), data) << what;

        write_file(theirs() / "in.bin", data);
        fs::remove(ours() / "in.bin");
        start("sz -q -b in.bin");
        EXPECT_EQ(receive(), PXCSUCCESSFUL) << what;
        EXPECT_EQ(read_file(ours() / "in.bin"), data) << what;
    }
}

TEST_F(ZmodemLrzszTest, LargeRandomFileBothWays) {
    Bytes data = random_data(kLarge, 9);
    write_file(ours() / "big.bin", data);
    start("rz -q -b");
    EXPECT_EQ(send((ours() / "big.bin").string()), PXCSUCCESSFUL);
    ASSERT_TRUE(peer_done());
    EXPECT_TRUE(read_file(theirs() / "big.bin") == data);

    // The new name matters: ours() still holds big.bin, and a receive without crash recovery skips
    // a file that already exists.
    fs::rename(theirs() / "big.bin", theirs() / "big2.bin");
    start("sz -q -b big2.bin");
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_TRUE(read_file(ours() / "big2.bin") == data);
}

TEST_F(ZmodemLrzszTest, BatchOfTenWithSpacesInTheirNames) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 0; i < 10; ++i)
        files.emplace_back("file " + std::to_string(i) + " of ten.bin",
                           random_data(size_t(i) * 777, uint32_t(i + 50)));
    // The lengths run from 0 to 6993 in steps of 777, so the batch opens with an empty file.
    for (auto& [name, data] : files) write_file(ours() / name, data);
    start("rz -q -b");
    EXPECT_EQ(send((ours() / "*").string()), PXCSUCCESSFUL);
    ASSERT_TRUE(peer_done());
    for (auto& [name, data] : files) EXPECT_EQ(read_file(theirs() / name), data) << name;

    // With the originals still in place each incoming file would be skipped, and the comparison
    // would pass on the old copies.
    empty_ours();
    start("sz -q -b" + shell_names(files));
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    for (auto& [name, data] : files) EXPECT_EQ(read_file(ours() / name), data) << name;
}

// With the peer asking for every control character escaped, with 16-bit
// CRCs, and as lrzsz does by default.
TEST_F(ZmodemLrzszTest, EveryByteValueAndRunsOfEscapedBytes) {
    const Bytes data = awkward_bytes();
    write_file(ours() / "odd.bin", data);
    for (const char* peer : {"rz -q -b", "rz -q -b -e"}) {
        fs::remove(theirs() / "odd.bin");
        start(peer);
        EXPECT_EQ(send((ours() / "odd.bin").string()), PXCSUCCESSFUL) << peer;
        ASSERT_TRUE(peer_done()) << peer;
        EXPECT_EQ(read_file(theirs() / "odd.bin"), data) << peer;
    }
    write_file(theirs() / "odd2.bin", data);
    for (const char* peer : {"sz -q -b odd2.bin", "sz -q -b -e odd2.bin", "sz -q -b -o odd2.bin"}) {
        fs::remove(ours() / "odd2.bin");
        start(peer);
        EXPECT_EQ(receive(), PXCSUCCESSFUL) << peer;
        EXPECT_EQ(read_file(ours() / "odd2.bin"), data) << peer;
    }
}

TEST_F(ZmodemLrzszTest, ResumesAFileCutAtHalfItsLength) {
    const Bytes data = random_data(200000, 77);
    const Bytes half(data.begin(), data.begin() + long(data.size() / 2));
    write_file(theirs() / "cut.bin", data);
    // We hold the first 100000 of 200000 bytes, and sz's -r is what asks for the transfer to go on
    // from there.
    write_file(ours() / "cut.bin", half);
    start("sz -q -b -r cut.bin");
    EXPECT_EQ(receive(), PXCSUCCESSFUL);
    EXPECT_TRUE(read_file(ours() / "cut.bin") == data);

    // Now the roles are swapped: the far end has the half, and our cut.bin, completed by the
    // receive above, is the source. Here the request to resume comes from our side, through the
    // third argument of PXTZMODEM.
    write_file(theirs() / "cut.bin", half);
    start("rz -q -b");
    EXPECT_EQ(send((ours() / "cut.bin").string(), true), PXCSUCCESSFUL);
    ASSERT_TRUE(peer_done());
    EXPECT_TRUE(read_file(theirs() / "cut.bin") == data);
}

// Without crash recovery a file we have is neither overwritten nor
// appended to; the other files of the batch still come.
TEST_F(ZmodemLrzszTest, AnExistingFileIsSkippedNotOverwritten) {
    const Bytes mine = random_data(5000, 1), theirs_data = random_data(7000, 2);
    write_file(ours() / "have.bin", mine);
    write_file(theirs() / "have.bin", theirs_data);
    write_file(theirs() / "new.bin", theirs_data);
    for (const char* peer : {"sz -q -b have.bin new.bin", "sz -q -b -y have.bin new.bin"}) {
        // Without this the second round would find new.bin already there and skip it too.
        fs::remove(ours() / "new.bin");
        start(peer);
        // The skipped file decides the result of the batch, even though new.bin, sent after it,
        // arrives whole. The -y in the second command, sz's request to overwrite, changes nothing.
        EXPECT_EQ(receive(), PXCUNABLETOOPENFILE) << peer;
        EXPECT_EQ(read_file(ours() / "have.bin"), mine) << peer;
        EXPECT_EQ(read_file(ours() / "new.bin"), theirs_data) << peer;
    }
}

TEST_F(ZmodemLrzszTest, OverTelnetInBinaryMode) {
    // The awkward data holds 701 bytes of 0xFF, each of which has to be doubled on the wire and
    // reduced to one again at the other end.
    const Bytes data = awkward_bytes(), more = random_data(300000, 8);
    write_file(ours() / "odd.bin", data);
    {
        // The exec lets rz take the shell's place, so the process that serve() waits for is rz
        // itself.
        TelnetHost host(theirs(), "exec rz -q -b");
        open_quiet_line(host::make_line("telnet:127.0.0.1:" + std::to_string(host.port()), {}));
        EXPECT_EQ(send((ours() / "odd.bin").string()), PXCSUCCESSFUL);
        ASSERT_TRUE(peer_done());
    }
    EXPECT_EQ(read_file(theirs() / "odd.bin"), data);

    write_file(theirs() / "more.bin", more);
    {
        TelnetHost host(theirs(), "exec sz -q -b more.bin");
        open_quiet_line(host::make_line("telnet:127.0.0.1:" + std::to_string(host.port()), {}));
        EXPECT_EQ(receive(), PXCSUCCESSFUL);
        stop();
    }
    EXPECT_TRUE(read_file(ours() / "more.bin") == more);
}

// The far end killed mid-file: the engine ends with PXCNOCARRIER within
// two seconds, whichever way the data goes.
TEST_F(ZmodemLrzszTest, AFarEndKilledMidFileEndsTheTransferWithNoCarrier) {
    const Bytes data = random_data(kLarge, 12);
    write_file(ours() / "out.bin", data);
    write_file(theirs() / "in.bin", data);
    struct Case {
        const char* peer;
        bool sending;
        // The receiver's copy of the file in either direction: theirs() when we send, ours() when
        // we receive.
        fs::path growing;
    };
    const Case cases[] = {{"rz -q -b", true, theirs() / "out.bin"},
                          {"sz -q -b in.bin", false, ours() / "in.bin"}};
    for (const Case& c : cases) {
        start(recording_pid(c.peer));
        const auto [result, after_kill] = run_killing_peer(c.growing, 65536, [&] {
            return c.sending ? send((ours() / "out.bin").string()) : receive();
        });
        EXPECT_EQ(result, PXCNOCARRIER) << c.peer;
        EXPECT_LT(after_kill, std::chrono::seconds(2)) << c.peer;
        // A copy shorter than the source shows that the transfer really was cut in the middle and
        // had not just finished.
        EXPECT_LT(fs::file_size(c.growing), data.size()) << c.peer;
    }
}

}  // namespace
