// File transfer throughput over a pseudo-terminal: a random file sent with
// YMODEM-G, 1K-XMODEM and YMODEM batch (1K blocks on both sides: sb -k)
// between ours and lrzsz, between lrzsz and lrzsz (two ptys and a relay
// that copies between them, as socat would), and with 1K-XMODEM-G between
// two of ours (a unix socket), in one run.
//
//   bench_xfer_throughput [--size MiB] [--runs N] [--baud-emulation] [--only TEXT]
//
// --only runs just the pairs whose protocol and direction ("YMODEM-G
// lrzsz -> ours") contain TEXT, for a profile of one of them.
//
// Every pair is timed from spawning the first side to both sides' exits,
// and the received file is compared with the sent one, size and content.
// Retries are the receiver's NAKs, counted on the wire: each is a block the
// sender sends again (lrzsz's receivers flush their input after each ACK,
// which on a pty can throw away the start of the next block). With --runs
// the pairs alternate and the medians are reported.
//
// With --baud-emulation our UART is paced at 115200 bit/s and the figures
// are given as shares of that line's byte rate (11520 bytes/s at 8N1): of
// the file's bytes over the whole run, of every byte that went towards the
// receiver (block frames, headers, EOT) over the whole run, and of those
// bytes between the first and the last of them, the pacing's own share;
// with the seconds before the first of them and after the last.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "host/exec_line.h"
#include "host/socket_line.h"
#include "host/wire_tap.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "support/transfer_port.h"
#include "xfer/line_ops.h"
#include "xfer/record.h"
#include "xfer/settings.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"

namespace {

namespace fs = std::filesystem;
using runtime::Value;

constexpr uint32_t kSpeed = 115200;
constexpr uint8_t kNak = 0x15;
bool g_baud = false;
size_t g_size = 16u << 20;
int g_runs = 1;
fs::path g_root;

fs::path ours() {
    return g_root / "ours";
}
fs::path theirs() {
    return g_root / "theirs";
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The whole of both files: the same size and the same bytes.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> x(1 << 16), y(1 << 16);
    while (fa && fb) {
        fa.read(x.data(), std::streamsize(x.size()));
        fb.read(y.data(), std::streamsize(y.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(x.begin(), x.begin() + fa.gcount(), y.begin()))
            return false;
    }
    return true;
}

// What crossed our UART's wire in one run: the receiver's NAKs, each a block
// sent again, and the bytes towards the receiver, with the times (seconds
// after the run's start) when the first and the last of them crossed.
struct WireCount {
    int naks = 0;
    uint64_t bytes = 0;
    double first_s = 0, last_s = 0;
};

// Between our UART and the peer's line. Only the receiver's control bytes
// travel towards the sender, so each NAK among them is a retry.
class WireCounter : public host::WireTap {
  public:
    WireCounter(std::shared_ptr<pc::Line> inner, bool ours_receives, Clock::time_point t0)
        : WireTap(std::move(inner)), ours_receives_(ours_receives), t0_(t0) {}
    // Once the machine has stopped.
    WireCount count() const { return count_; }

  private:
    void received(const uint8_t* data, size_t n) override {
        ours_receives_ ? towards_receiver(n) : count_naks(data, n);
    }
    void sent(const uint8_t* data, size_t n) override {
        ours_receives_ ? count_naks(data, n) : towards_receiver(n);
    }
    // Called for every byte the UART moves: a count and, only when the
    // line is paced and the times are reported, a clock read.
    void count_naks(const uint8_t* data, size_t n) {
        if (int k = int(std::count(data, data + n, kNak))) count_.naks += k;
    }
    void towards_receiver(size_t n) {
        if (n == 0) return;
        if (g_baud) {
            count_.last_s = seconds_since(t0_);
            if (count_.bytes == 0) count_.first_s = count_.last_s;
        }
        count_.bytes += n;
    }

    const bool ours_receives_;
    const Clock::time_point t0_;
    WireCount count_;
};

pc::MachineConfig config_with(std::shared_ptr<pc::Line> line) {
    pc::MachineConfig c;
    c.baud_emulation = g_baud;
    c.com[0].line = std::move(line);
    return c;
}

// Boots a machine with `line` on COM1, opens the port at 115200 8N1 and runs
// `body` on it; then waits until `peer_gone` says the far end has exited.
void with_machine(std::shared_ptr<pc::Line> line, const std::function<int16_t()>& body,
                  int16_t* result, bool carrier_watch = true,
                  const std::function<bool()>& peer_gone = nullptr) {
    pc::MachineConfig c = config_with(std::move(line));
    runtime::heap().set_budget(c.memory_budget);
    api::port_table().clear();
    pc::Machine m(c);
    m.boot();
    testsupport::open_com1(kSpeed);
    testsupport::unattended_transfers(carrier_watch);
    fs::current_path(ours());
    *result = body();
    for (int i = 0; peer_gone && i < 60000; ++i) {
        {
            std::lock_guard lock(m.io().device_mutex());
            if (peer_gone()) break;
        }
        usleep(500);
    }
    api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
    m.shutdown();
}

std::shared_ptr<host::ExecLine> lrzsz(const std::string& command) {
    return std::make_shared<host::ExecLine>("cd '" + theirs().string() + "' && exec " + command +
                                            " 2>/dev/null");
}

// Runs lrzsz's `command` against our `body` through a wire counter: the
// seconds from spawning lrzsz to both exits.
double against_lrzsz(const std::string& command, bool ours_receives,
                     const std::function<int16_t()>& body, int16_t* result, WireCount* wire) {
    auto t0 = Clock::now();
    std::shared_ptr<host::ExecLine> exec = lrzsz(command);
    auto counter = std::make_shared<WireCounter>(exec, ours_receives, t0);
    with_machine(counter, body, result, true, [&] { return exec->pid() < 0; });
    double s = seconds_since(t0);
    *wire = counter->count();
    return s;
}

int16_t px(const char* fn, const std::string& name) {
    return api::call(fn, {Value::integer(0), Value::string(name)}).as_integer();
}

struct Row {
    std::vector<double> seconds;
    std::vector<int> retries;
    std::vector<WireCount> wire;
    bool ok = true;
};
// By protocol and direction, in the order first run.
std::vector<std::pair<std::string, Row>> g_rows;

Row& row(const std::string& key) {
    for (auto& [k, r] : g_rows)
        if (k == key) return r;
    g_rows.emplace_back(key, Row{});
    return g_rows.back().second;
}

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr double kLineBytesPerSecond = kSpeed / 10.0;  // 8N1: ten bits a byte

double line_share(double bytes, double s) {
    return 100.0 * bytes / s / kLineBytesPerSecond;
}

// The shares of the line's byte rate a run used: of the file's bytes and of
// every byte towards the receiver (frames, headers, EOT) over the whole run,
// and of those bytes between the first and the last of them, which leaves
// out the start and the end and is the pacing's own share. The rest of the
// run is its start (spawn to the first byte) and its end (the last byte to
// both exits).
struct Shares {
    double file, wire, paced, start_s, end_s;
};

Shares shares_of(double s, const WireCount& w) {
    const double span = w.last_s - w.first_s;
    return {line_share(double(g_size), s), line_share(double(w.bytes), s),
            span > 0 ? line_share(double(w.bytes - 1), span) : 0.0, w.first_s, s - w.last_s};
}

void print_shares(const Shares& h) {
    std::printf("  %6.2f %% of the line in file bytes, %6.2f %% in wire bytes", h.file, h.wire);
    std::printf(" (paced %5.2f %%, start %.2f s, end %.2f s)", h.paced, h.start_s, h.end_s);
}

void report(const std::string& protocol, const std::string& direction, double s, bool ok,
            const WireCount& wire) {
    char key[64];
    std::snprintf(key, sizeof key, "%-12s %-16s", protocol.c_str(), direction.c_str());
    Row& r = row(key);
    r.seconds.push_back(s);
    r.retries.push_back(wire.naks);
    r.wire.push_back(wire);
    r.ok = r.ok && ok;
    std::printf("  %s %8.2f s %8.3f MB/s  %d retries%s", key, s, double(g_size) / s / 1e6,
                wire.naks, ok ? "" : "  FAILED");
    if (g_baud) print_shares(shares_of(s, wire));
    std::printf("\n");
    std::fflush(stdout);
}

// Each share is the median of its own over the runs.
Shares median_shares(const Row& r) {
    std::vector<double> file, wire, paced, start, end;
    for (size_t i = 0; i < r.seconds.size(); ++i) {
        Shares h = shares_of(r.seconds[i], r.wire[i]);
        file.push_back(h.file);
        wire.push_back(h.wire);
        paced.push_back(h.paced);
        start.push_back(h.start_s);
        end.push_back(h.end_s);
    }
    return {median(file), median(wire), median(paced), median(start), median(end)};
}

void summary() {
    std::printf("\nmedians of %d run%s:\n", g_runs, g_runs == 1 ? "" : "s");
    for (const auto& [key, r] : g_rows) {
        double s = median(r.seconds);
        std::printf("%s %8.2f s %8.3f MB/s", key.c_str(), s, double(g_size) / s / 1e6);
        std::printf("  retries median %d, max %d%s", median(r.retries),
                    *std::max_element(r.retries.begin(), r.retries.end()), r.ok ? "" : "  FAILED");
        if (g_baud) print_shares(median_shares(r));
        std::printf("\n");
    }
}

void fresh(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ours_to_lrzsz(const char* protocol, const char* fn, const char* peer, const char* name_there) {
    fresh(theirs());
    int16_t r = 0;
    WireCount wire;
    double s = against_lrzsz(
        peer, false, [&] { return px(fn, (ours() / "data.bin").string()); }, &r, &wire);
    if (r != 0) std::printf("(our result %d)\n", r);
    report(protocol, "ours -> lrzsz", s,
           r == 0 && same_file(ours() / "data.bin", theirs() / name_there), wire);
}

void lrzsz_to_ours(const char* protocol, const char* fn, const char* peer, const char* name_here) {
    fresh(theirs());
    fs::copy_file(g_root / "data.bin", theirs() / "data.bin");
    fs::remove(ours() / name_here);
    int16_t r = 0;
    WireCount wire;
    double s = against_lrzsz(
        peer, true, [&] { return px(fn, (ours() / name_here).string()); }, &r, &wire);
    bool ok =
        (r == 0 || r == codes::PXCNOCARRIER) && same_file(g_root / "data.bin", ours() / name_here);
    report(protocol, "lrzsz -> ours", s, ok, wire);
}

// A raw pty whose program side runs `command` in `dir`; the master, non-blocking.
int spawn_on_pty(const fs::path& dir, const std::string& command, pid_t* pid) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) return -1;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::string sh = "cd '" + dir.string() + "' && exec " + command + " 2>/dev/null";
    *pid = fork();
    if (*pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        close(slave);
        close(master);
        execl("/bin/sh", "sh", "-c", sh.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// lrzsz against lrzsz: each on a pty of its own and this process copying
// between the two masters, as socat does, counting the receiver's NAKs.
void lrzsz_to_lrzsz(const char* protocol, const char* sender, const char* receiver) {
    fresh(theirs());
    fs::create_directories(g_root / "peer");
    fs::copy_file(g_root / "data.bin", g_root / "peer" / "data.bin",
                  fs::copy_options::overwrite_existing);
    auto t0 = Clock::now();
    pid_t spid = -1, rpid = -1;
    int fds[2] = {spawn_on_pty(g_root / "peer", sender, &spid),
                  spawn_on_pty(theirs(), receiver, &rpid)};
    std::string pending[2];  // what waits to be written to fds[i]
    WireCount wire;
    int alive = 2;
    int statuses[2] = {0, 0};
    bool open[2] = {true, true};
    while (alive > 0 && (open[0] || open[1])) {
        pollfd p[2];
        for (int i = 0; i < 2; ++i)
            p[i] = {open[i] ? fds[i] : -1,
                    short((pending[1 - i].size() < (1 << 16) ? POLLIN : 0) |
                          (pending[i].empty() ? 0 : POLLOUT)),
                    0};
        if (poll(p, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            if (p[i].revents & POLLOUT) {
                ssize_t n = write(fds[i], pending[i].data(), pending[i].size());
                if (n > 0) pending[i].erase(0, size_t(n));
            }
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                ssize_t n = read(fds[i], buf, sizeof buf);
                if (n > 0) {
                    if (i == 1) wire.naks += int(std::count(buf, buf + n, char(kNak)));
                    pending[1 - i].append(buf, size_t(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open[i] = false;
                }
            }
        }
        // One side has gone: as socat does, the other's pty closes too (after
        // what is on the way to it), which hangs up a program still waiting.
        if (open[0] != open[1]) {
            int other = open[0] ? 0 : 1;
            if (!pending[other].empty()) {
                [[maybe_unused]] ssize_t n =
                    write(fds[other], pending[other].data(), pending[other].size());
            }
            close(fds[other]);
            fds[other] = -1;
            open[other] = false;
        }
        for (int i = 0; i < 2; ++i) {
            pid_t pid = i == 0 ? spid : rpid;
            if (pid > 0 && waitpid(pid, &statuses[i], WNOHANG) == pid) {
                (i == 0 ? spid : rpid) = -1;
                --alive;
            }
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) close(fds[i]);
    // Both ptys are closed now. A sender hung up while it waits for the
    // last ACK sometimes never exits (lrzsz's hang-up handler can deadlock
    // in stdio): its time ends at the hang-up, and it is killed after a grace.
    double s = seconds_since(t0);
    bool sender_killed = false;
    for (int i = 0; i < 2; ++i) {
        pid_t pid = i == 0 ? spid : rpid;
        if (pid <= 0) continue;
        int waited = 0;
        while (waitpid(pid, &statuses[i], WNOHANG) != pid && ++waited < 5000) usleep(1000);
        if (waited < 5000) {
            s = seconds_since(t0);
            continue;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &statuses[i], 0);
        sender_killed = sender_killed || i == 0;
    }
    if (sender_killed)
        std::printf("  (the %s sender never exited after its hang-up: killed)\n", protocol);
    // The sender may be hung up waiting for the last ACK, as under socat:
    // what counts is the receiver's success and the file.
    bool exited_ok = WIFEXITED(statuses[1]) && WEXITSTATUS(statuses[1]) == 0;
    report(protocol, "lrzsz -> lrzsz", s,
           exited_ok && same_file(g_root / "data.bin", theirs() / "data.bin"), wire);
}

// 1K-XMODEM-G between two of ours: the receiver in a child process, timed
// from the fork to both exits.
void ours_to_ours_g() {
    fs::path sock = g_root / "g.sock";
    fs::remove(sock);
    fs::remove(ours() / "g.bin");
    auto t0 = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        int16_t r = 0;
        auto line = std::make_shared<host::SocketListenLine>("bench", sock.string());
        auto receive = [&] { return px("PXRXMOD1KG", (ours() / "g.bin").string()); };
        with_machine(line, receive, &r, false);
        _exit(r == 0 ? 0 : 1);
    }
    for (int i = 0; i < 100 && !fs::exists(sock); ++i) usleep(20000);
    int16_t r = -1;
    auto line =
        std::make_shared<host::SocketLine>("bench", host::unix_address("socket", sock.string()));
    line->connect_now(2000);
    auto counter = std::make_shared<WireCounter>(line, false, t0);
    auto send = [&] { return px("PXTXMOD1KG", (ours() / "data.bin").string()); };
    with_machine(counter, send, &r, false);
    int status = 0;
    waitpid(child, &status, 0);
    double s = seconds_since(t0);
    bool ok = r == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              same_file(ours() / "data.bin", ours() / "g.bin");
    report("1K-XMODEM-G", "ours -> ours", s, ok, counter->count());
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--baud-emulation") {
            g_baud = true;
        } else if (a == "--size" && i + 1 < argc) {
            g_size = size_t(std::atof(argv[++i]) * (1 << 20));
        } else if (a == "--runs" && i + 1 < argc) {
            g_runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--size MiB] [--runs N] [--baud-emulation] [--only TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    // Whole 1K blocks, so that every protocol, XMODEM's padding included,
    // must give back the file at exactly its size.
    g_size = (g_size + 1023) / 1024 * 1024;
    g_root = fs::temp_directory_path() / ("xfer-bench-" + std::to_string(getpid()));
    fresh(ours());
    {
        std::mt19937 gen(16);
        std::vector<char> data(g_size);
        for (auto& c : data) c = char(gen());
        std::ofstream(g_root / "data.bin", std::ios::binary)
            .write(data.data(), std::streamsize(data.size()));
        fs::copy_file(g_root / "data.bin", ours() / "data.bin");
    }
    std::printf("%.1f MiB file, our UART at %u bit/s%s\n", double(g_size) / (1 << 20), kSpeed,
                g_baud ? " with baud emulation" : " (a pty ignores the speed)");

    // The pairs whose "protocol direction" contains --only's text.
    auto pair = [&](const char* protocol, const char* direction, const std::function<void()>& run) {
        if ((std::string(protocol) + " " + direction).find(only) != std::string::npos) run();
    };
    for (int run = 0; run < g_runs; ++run) {
        // Forks before any machine has started a thread.
        pair("1K-XMODEM-G", "ours -> ours", [] { ours_to_ours_g(); });
        pair("YMODEM-G", "lrzsz -> ours",
             [] { lrzsz_to_ours("YMODEM-G", "PXRYMODGB", "sb -q -b -k data.bin", "data.bin"); });
        if (g_baud) continue;
        pair("1K-XMODEM", "ours -> lrzsz",
             [] { ours_to_lrzsz("1K-XMODEM", "PXTXMOD1K", "rx -q -b -c r.bin", "r.bin"); });
        pair("1K-XMODEM", "lrzsz -> ours",
             [] { lrzsz_to_ours("1K-XMODEM", "PXRXMOD1K", "sx -q -b -k data.bin", "r1k.bin"); });
        pair("1K-XMODEM", "lrzsz -> lrzsz",
             [] { lrzsz_to_lrzsz("1K-XMODEM", "sx -q -b -k data.bin", "rx -q -b -c data.bin"); });
        pair("YMODEM", "ours -> lrzsz",
             [] { ours_to_lrzsz("YMODEM", "PXTYMODEMB", "rb -q -b", "data.bin"); });
        pair("YMODEM", "lrzsz -> ours",
             [] { lrzsz_to_ours("YMODEM", "PXRYMODEMB", "sb -q -b -k data.bin", "data.bin"); });
        pair("YMODEM", "lrzsz -> lrzsz",
             [] { lrzsz_to_lrzsz("YMODEM", "sb -q -b -k data.bin", "rb -q -b"); });
    }
    summary();
    if (!g_baud) std::printf("YMODEM-G     lrzsz -> lrzsz   n/a: rb cannot ask for 'G'\n");
    fs::current_path(g_root.parent_path());
    fs::remove_all(g_root);
    for (const auto& [key, r] : g_rows)
        if (!r.ok) return 1;
    return 0;
}
