// Two instances of ours, each a process with its own machine, linked by
// `socket:` through a relay in the test: the protocols lrzsz lacks (the G
// variants) both ways, and every protocol over a relay that corrupts, drops
// and duplicates bytes. An acknowledged protocol in CRC mode must deliver
// the file unchanged or report a failure; a G protocol must fail at the
// first error; none may report success with different content.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "host/socket_line.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "support/transfer_port.h"
#include "xfer/batch.h"
#include "xfer/record.h"
#include "xfer/settings.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"
#include "xfer/zmodem_receive.h"
#include "xfer/zmodem_send.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using runtime::Value;
using namespace codes;

using EngineFn = int16_t (*)(xfer::TransferRecord&);

// Time-outs and silences run this many times faster than on a PC.
constexpr double kClockScale = 4;

struct Side {
    uint16_t protocol;
    uint16_t direction;
    EngineFn engine;
    std::string name;  // file, specification or nothing
    bool force_checksum;
    fs::path dir;
    double clock_scale = kClockScale;
};

Side side(uint16_t protocol, uint16_t direction, EngineFn engine, std::string name,
          bool checksum = false) {
    return Side{protocol, direction, engine, std::move(name), checksum, {}};
}

// What a side reports: its engine's result and when it came.
struct Outcome {
    int16_t result = PXCUNDEFINEDERROR;
    std::chrono::steady_clock::time_point ended;
};

// Per byte and direction: the chance of each fault.
struct Faults {
    double corrupt = 0, drop = 0, duplicate = 0;
};

int listen_at(const fs::path& p) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// In a child: one machine on COM1 linked to `socket`, one transfer. The
// outcome goes to `result_fd` as soon as the engine returns.
[[noreturn]] void run_side(const fs::path& socket, const Side& s, int result_fd) {
    Outcome out;
    {
        pc::MachineConfig c;
        c.clock_scale = s.clock_scale;
        c.com[0].line = std::make_shared<host::SocketLine>(
            "relay", host::unix_address("socket", socket.string()));
        runtime::heap().set_budget(c.memory_budget);
        api::port_table().clear();
        pc::Machine m(c);
        m.boot();
        fs::current_path(s.dir);
        testsupport::open_com1();
        testsupport::unattended_transfers();
        int16_t status = 0;
        xfer::TransferRecord* r = xfer::xfer_open(*api::port_table().lookup(0), s.protocol,
                                                  s.direction, s.name.c_str(), &status);
        if (r) {
            xfer::apply_transfer_defaults(*r);
            if (s.force_checksum) r->check = xfer::CHECK_SUM;
            out.result = s.engine(*r);
            out.ended = std::chrono::steady_clock::now();
            (void)!write(result_fd, &out, sizeof out);
            xfer::xfer_close(r);
        } else {
            out.result = status;
            (void)!write(result_fd, &out, sizeof out);
        }
        api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
        m.shutdown();
    }
    _exit(0);
}

// Counts the ZMODEM position requests ("**", ZDLE, "B09") in what a side
// sends, before the faults touch it.
class RposCounter {
  public:
    void feed(const uint8_t* data, size_t n) {
        static constexpr uint8_t kPattern[] = {0x18, 'B', '0', '9'};
        for (size_t i = 0; i < n; ++i) {
            matched_ = data[i] == kPattern[matched_] ? matched_ + 1 : data[i] == kPattern[0];
            if (matched_ == sizeof kPattern) {
                ++count;
                matched_ = 0;
            }
        }
    }
    int count = 0;

  private:
    size_t matched_ = 0;
};

// Called with the count of bytes relayed so far, after every piece.
using RelayWatch = std::function<void(size_t)>;

// Moves bytes between the two sides until both have hung up, applying the
// faults to every byte.
void relay(int a, int b, const Faults& f, uint32_t seed, RposCounter* from_b = nullptr,
           const RelayWatch& watch = {}) {
    size_t relayed = 0;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    int fds[2] = {a, b};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (poll(p, 2, 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            uint8_t buf[4096];
            ssize_t n = read(fds[i], buf, sizeof buf);
            if (n <= 0) {
                open[i] = false;
                shutdown(fds[1 - i], SHUT_WR);
                continue;
            }
            if (i == 1 && from_b) from_b->feed(buf, size_t(n));
            Bytes out;
            for (ssize_t k = 0; k < n; ++k) {
                double x = u(gen);
                if (x < f.drop) continue;
                uint8_t c = buf[k];
                if (x < f.drop + f.corrupt) c ^= uint8_t(1u << (gen() % 8));
                out.push_back(c);
                if (x >= f.drop + f.corrupt && x < f.drop + f.corrupt + f.duplicate)
                    out.push_back(c);
            }
            for (size_t done = 0; done < out.size();) {
                ssize_t w = send(fds[1 - i], out.data() + done, out.size() - done, MSG_NOSIGNAL);
                if (w <= 0) break;
                done += size_t(w);
            }
            relayed += size_t(n);
            if (watch) watch(relayed);
        }
    }
}

Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

class LinkedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("linked-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(sender_dir());
        fs::create_directories(receiver_dir());
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path sender_dir() const { return root_ / "s"; }
    fs::path receiver_dir() const { return root_ / "r"; }

    void write(const std::string& name, const Bytes& data) {
        std::ofstream(sender_dir() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }

    // Which side is killed, once so many bytes have been relayed, and when.
    struct Kill {
        int side;  // 0 the sender, 1 the receiver
        size_t after_bytes;
        std::chrono::steady_clock::time_point at{};
        Outcome survivor{};
    };

    // Runs both sides; their results, sender first.
    std::pair<int16_t, int16_t> run(Side send, Side receive, const Faults& f = {},
                                    uint32_t seed = 1, RposCounter* requests = nullptr,
                                    Kill* kill = nullptr) {
        send.dir = sender_dir();
        receive.dir = receiver_dir();
        fs::path pa = root_ / "a.sock", pb = root_ / "b.sock";
        fs::remove(pa);
        fs::remove(pb);
        int la = listen_at(pa), lb = listen_at(pb);
        int results[2][2];
        pipe(results[0]);
        pipe(results[1]);
        std::fflush(stdout);  // the children must not repeat what is buffered
        pid_t ps = fork();
        if (ps == 0) run_side(pa, send, results[0][1]);
        pid_t pr = fork();
        if (pr == 0) run_side(pb, receive, results[1][1]);
        close(results[0][1]);
        close(results[1][1]);
        int a = accept(la, nullptr, nullptr), b = accept(lb, nullptr, nullptr);
        RelayWatch watch;
        if (kill) {
            watch = [kill, victim = kill->side == 0 ? ps : pr](size_t relayed) {
                if (relayed < kill->after_bytes || kill->at != decltype(kill->at){}) return;
                kill->at = std::chrono::steady_clock::now();
                ::kill(victim, SIGKILL);
            };
        }
        relay(a, b, f, seed, requests, watch);
        close(a);
        close(b);
        close(la);
        close(lb);
        Outcome os, orr;
        (void)!::read(results[0][0], &os, sizeof os);
        (void)!::read(results[1][0], &orr, sizeof orr);
        close(results[0][0]);
        close(results[1][0]);
        waitpid(ps, nullptr, 0);
        waitpid(pr, nullptr, 0);
        if (kill) kill->survivor = kill->side == 0 ? orr : os;
        return {os.result, orr.result};
    }

    fs::path root_;
};

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b) c = uint8_t(gen());
    return b;
}

// The content check that padding allows: single-file receives keep it.
bool same_content(const Bytes& sent, const Bytes& got, bool padded) {
    if (!padded) return sent == got;
    return got.size() >= sent.size() && std::equal(sent.begin(), sent.end(), got.begin()) &&
           std::all_of(got.begin() + long(sent.size()), got.end(),
                       [](uint8_t b) { return b == 0; });
}

TEST_F(LinkedTest, StreamingProtocolsBetweenTwoInstances) {
    Bytes data = random_bytes(300000, 5);
    write("g.bin", data);
    auto [s, r] = run(side(xfer::PROTO_XMODEM_1K_G, xfer::DIR_SEND, xfer::xmodem_g_send,
                           (sender_dir() / "g.bin").string()),
                      side(xfer::PROTO_XMODEM_1K_G, xfer::DIR_RECEIVE, xfer::xmodem_g_receive,
                           (receiver_dir() / "g.bin").string()));
    EXPECT_EQ(s, PXCSUCCESSFUL);
    EXPECT_EQ(r, PXCSUCCESSFUL);
    Bytes got = read_file(receiver_dir() / "g.bin");
    EXPECT_EQ(got.size(), 292u * 1024 + 8 * 128);
    EXPECT_TRUE(same_content(data, got, true));

    write("file one.bin", random_bytes(5000, 6));
    write("two.bin", {});
    fs::remove(receiver_dir() / "g.bin");
    std::tie(s, r) =
        run(side(xfer::PROTO_YMODEM_G, xfer::DIR_SEND, xfer::ymodem_g_batch_send,
                 (sender_dir() / "*").string()),
            side(xfer::PROTO_YMODEM_G, xfer::DIR_RECEIVE, xfer::ymodem_g_batch_receive, ""));
    EXPECT_EQ(s, PXCSUCCESSFUL);
    EXPECT_EQ(r, PXCSUCCESSFUL);
    for (const char* name : {"file one.bin", "two.bin", "g.bin"})
        EXPECT_EQ(read_file(receiver_dir() / name), read_file(sender_dir() / name)) << name;
}

struct NoisyCase {
    const char* name;
    uint16_t protocol;
    EngineFn send;
    EngineFn receive;
    bool checksum;
};

TEST_F(LinkedTest, NoisyLineNeverGivesSuccessWithDifferentContent) {
#ifdef CORVANA_SANITIZED
    // A minute of protocol time-outs in the plain build; the engines' memory
    // and thread safety are covered by the scripted-peer tests.
    GTEST_SKIP() << "protocol statistics run in the plain build";
#endif
    const NoisyCase cases[] = {
        {"XMODEM/CRC", xfer::PROTO_XMODEM, xfer::xmodem_send, xfer::xmodem_receive, false},
        {"1K-XMODEM/CRC", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, xfer::xmodem_receive, false},
        {"YMODEM batch/CRC", xfer::PROTO_YMODEM_BATCH, xfer::ymodem_batch_send,
         xfer::ymodem_batch_receive, false},
        {"1K-XMODEM-G", xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, xfer::xmodem_g_receive,
         false},
        {"YMODEM-G", xfer::PROTO_YMODEM_G, xfer::ymodem_g_batch_send, xfer::ymodem_g_batch_receive,
         false},
        {"XMODEM/checksum", xfer::PROTO_XMODEM, xfer::xmodem_send, xfer::xmodem_receive, true},
        {"1K-XMODEM/checksum", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, xfer::xmodem_receive,
         true},
        {"ZMODEM", xfer::PROTO_ZMODEM, xfer::zmodem_send, xfer::zmodem_receive, false},
    };
    // XFER_NOISY_CORRUPT replaces the faults by corruption alone at that rate.
    const char* corrupt = std::getenv("XFER_NOISY_CORRUPT");
    const Faults faults =
        corrupt ? Faults{std::atof(corrupt), 0, 0} : Faults{0.0001, 0.0001, 0.0001};
    // XFER_NOISY_RUNS sets more runs for figures; the suite keeps it short.
    const char* env = std::getenv("XFER_NOISY_RUNS");
    const int kRuns = env ? std::atoi(env) : 3;
    // XFER_NOISY_ONLY names the one protocol to run.
    const char* only = std::getenv("XFER_NOISY_ONLY");
    for (const auto& c : cases) {
        if (only && std::string(only) != c.name) continue;
        int good = 0, failed = 0, corrupted_success = 0, recovered = 0;
        for (int run_no = 0; run_no < kRuns; ++run_no) {
            Bytes data = random_bytes(6000, uint32_t(run_no + 100));
            fs::remove_all(receiver_dir());
            fs::create_directories(receiver_dir());
            write("n.bin", data);
            const bool batch = xfer::is_batch(c.protocol);
            Side s = side(c.protocol, xfer::DIR_SEND, c.send, (sender_dir() / "n.bin").string());
            Side r = side(c.protocol, xfer::DIR_RECEIVE, c.receive,
                          batch ? "" : (receiver_dir() / "n.bin").string(), c.checksum);
            RposCounter requests;
            auto [rs, rr] = run(s, r, faults, uint32_t(run_no * 7919 + c.protocol), &requests);
            Bytes got = read_file(receiver_dir() / "n.bin");
            bool same = same_content(data, got, !batch);
            if (rr == PXCSUCCESSFUL && same) ++good;
            if (rr != PXCSUCCESSFUL) ++failed;
            if (rr == PXCSUCCESSFUL && !same) ++corrupted_success;
            // ZMODEM asks for position 0 once per file; more is a recovery.
            if (rr == PXCSUCCESSFUL && same && requests.count > 1) ++recovered;
            // A G protocol stops at the first error; nothing retries it.
            if (xfer::is_streaming(c.protocol) && rr != PXCSUCCESSFUL) {
                EXPECT_NE(rs, PXCSUCCESSFUL) << c.name << " the sender went on after the error";
            }
        }
        std::printf("%-20s runs %d: delivered %d, failed %d, corrupted taken as good %d", c.name,
                    kRuns, good, failed, corrupted_success);
        if (c.protocol == xfer::PROTO_ZMODEM) std::printf(", recovered by ZRPOS %d", recovered);
        std::printf("\n");
        if (!c.checksum) {
            EXPECT_EQ(corrupted_success, 0) << c.name;
        }
    }
}

struct KillCase {
    const char* name;
    uint16_t protocol;
    EngineFn send;
    EngineFn receive;
};

// The far end killed mid-file, in every protocol and both directions, at
// the PC's own clock: with carrier watch on, the engine left ends within
// two seconds with PXCNOCARRIER.
TEST_F(LinkedTest, AFarEndKilledMidFileEndsTheTransferWithNoCarrier) {
    const KillCase cases[] = {
        {"XMODEM", xfer::PROTO_XMODEM, xfer::xmodem_send, xfer::xmodem_receive},
        {"1K-XMODEM", xfer::PROTO_XMODEM_1K, xfer::xmodem1k_send, xfer::xmodem_receive},
        {"YMODEM", xfer::PROTO_YMODEM, xfer::ymodem_send, xfer::xmodem_receive},
        {"YMODEM batch", xfer::PROTO_YMODEM_BATCH, xfer::ymodem_batch_send,
         xfer::ymodem_batch_receive},
        {"1K-XMODEM-G", xfer::PROTO_XMODEM_1K_G, xfer::xmodem_g_send, xfer::xmodem_g_receive},
        {"YMODEM-G", xfer::PROTO_YMODEM_G, xfer::ymodem_g_batch_send, xfer::ymodem_g_batch_receive},
        {"ZMODEM", xfer::PROTO_ZMODEM, xfer::zmodem_send, xfer::zmodem_receive},
    };
    const Bytes data = random_bytes(4 << 20, 21);
    write("k.bin", data);
    for (const KillCase& c : cases) {
        for (int victim : {1, 0}) {
            const std::string what =
                std::string(c.name) + (victim == 1 ? ", receiver killed" : ", sender killed");
            fs::remove_all(receiver_dir());
            fs::create_directories(receiver_dir());
            const bool batch = xfer::is_batch(c.protocol) || c.protocol == xfer::PROTO_ZMODEM;
            Side s = side(c.protocol, xfer::DIR_SEND, c.send, (sender_dir() / "k.bin").string());
            Side r = side(c.protocol, xfer::DIR_RECEIVE, c.receive,
                          batch ? "" : (receiver_dir() / "k.bin").string());
            s.clock_scale = r.clock_scale = 1;
            Kill kill{victim, 64 << 10};
            auto [rs, rr] = run(s, r, {}, 1, nullptr, &kill);
            ASSERT_NE(kill.at, decltype(kill.at){})
                << what << ": ended before the kill, sender " << rs << ", receiver " << rr;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(kill.survivor.ended - kill.at)
                    .count();
            std::printf("%-13s %-16s ended %lld ms after the kill\n", c.name,
                        victim == 1 ? "receiver killed" : "sender killed",
                        static_cast<long long>(ms));
            EXPECT_EQ(victim == 1 ? rs : rr, PXCNOCARRIER) << what;
            EXPECT_LT(ms, 2000) << what;
            EXPECT_LT(read_file(receiver_dir() / "k.bin").size(), data.size()) << what;
        }
    }
}

}  // namespace
