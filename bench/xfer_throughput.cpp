// File transfer throughput over a pseudo-terminal: a random file sent with
// YMODEM-G, 1K-XMODEM and YMODEM batch between ours and lrzsz, between
// lrzsz and lrzsz (socat's pty pair), and with 1K-XMODEM-G between two of
// ours (a unix socket), in one run.
//
//   bench_xfer_throughput [--size MiB] [--baud-emulation]
//
// With --baud-emulation our UART is paced at 115200 bit/s and the figures
// are given as a share of that line's byte rate (11520 bytes/s at 8N1).
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "host/exec_line.h"
#include "host/socket_line.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "xfer/line_ops.h"
#include "xfer/record.h"
#include "xfer/settings.h"
#include "xfer/xmodem_receive.h"
#include "xfer/xmodem_send.h"

namespace {

namespace fs = std::filesystem;
using runtime::Value;

constexpr uint32_t kSpeed = 115200;
bool g_baud = false;
size_t g_size = 16u << 20;
fs::path g_root;

fs::path ours() {
    return g_root / "ours";
}
fs::path theirs() {
    return g_root / "theirs";
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool same_prefix(const fs::path& a, const fs::path& b, size_t n) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> x(n), y(n);
    fa.read(x.data(), std::streamsize(n));
    fb.read(y.data(), std::streamsize(n));
    return fa.gcount() == std::streamsize(n) && fb.gcount() == std::streamsize(n) && x == y;
}

pc::MachineConfig config_with(std::shared_ptr<pc::Line> line) {
    pc::MachineConfig c;
    c.baud_emulation = g_baud;
    c.com[0].line = std::move(line);
    return c;
}

// Boots a machine with `line` on COM1, opens the port at 115200 8N1 and runs
// `body` on it; the seconds `body` took.
double with_machine(std::shared_ptr<pc::Line> line, const std::function<int16_t()>& body,
                    int16_t* result, bool carrier_watch = true) {
    pc::MachineConfig c = config_with(std::move(line));
    runtime::heap().set_budget(c.memory_budget);
    api::port_table().clear();
    pc::Machine m(c);
    m.boot();
    api::call("PXOPENCOM",
              {Value::integer(0), Value::long_(4000), Value::long_(4000), Value::long_(0)});
    api::call("PXSETUART", {Value::integer(0), Value::long_(kSpeed), Value::integer(0),
                            Value::integer(8), Value::integer(1)});
    xfer::reset_transfer_defaults();
    xfer::transfer_defaults().display = nullptr;
    xfer::transfer_defaults().options = carrier_watch ? xfer::OPT_CARRIER_WATCH : 0;
    fs::current_path(ours());
    auto t0 = std::chrono::steady_clock::now();
    *result = body();
    double s = seconds_since(t0);
    api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
    m.shutdown();
    return s;
}

std::shared_ptr<pc::Line> lrzsz(const std::string& command) {
    return std::make_shared<host::ExecLine>("cd '" + theirs().string() + "' && exec " + command +
                                            " 2>/dev/null");
}

int16_t px(const char* fn, const std::string& name) {
    return api::call(fn, {Value::integer(0), Value::string(name)}).as_integer();
}

struct Row {
    std::string protocol, direction;
    double seconds;
    bool ok;
};
std::vector<Row> g_rows;

void report(const std::string& protocol, const std::string& direction, double s, bool ok) {
    g_rows.push_back({protocol, direction, s, ok});
    double mbs = double(g_size) / s / 1e6;
    std::printf("%-12s %-16s %8.2f s %8.3f MB/s", protocol.c_str(), direction.c_str(), s, mbs);
    if (g_baud) std::printf("  %5.1f %% of the line", 100.0 * double(g_size) / s / (kSpeed / 10.0));
    std::printf("%s\n", ok ? "" : "  FAILED");
    std::fflush(stdout);
}

void fresh(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ours_to_lrzsz(const char* protocol, const char* fn, const char* peer, const char* name_there) {
    fresh(theirs());
    int16_t r = 0;
    double s = with_machine(
        lrzsz(peer), [&] { return px(fn, (ours() / "data.bin").string()); }, &r);
    // The far end writes its last block after our EOT; give it a moment.
    std::error_code ec;
    for (int i = 0; i < 100 && fs::file_size(theirs() / name_there, ec) < g_size; ++i)
        usleep(50000);
    if (r != 0) std::printf("(our result %d)\n", r);
    report(protocol, "ours -> lrzsz", s,
           r == 0 && same_prefix(ours() / "data.bin", theirs() / name_there, g_size));
}

void lrzsz_to_ours(const char* protocol, const char* fn, const char* peer, const char* name_here) {
    fresh(theirs());
    fs::copy_file(g_root / "data.bin", theirs() / "data.bin");
    fs::remove(ours() / name_here);
    int16_t r = 0;
    double s = with_machine(
        lrzsz(peer), [&] { return px(fn, (ours() / name_here).string()); }, &r);
    bool ok = (r == 0 || r == codes::PXCNOCARRIER) &&
              same_prefix(g_root / "data.bin", ours() / name_here, g_size);
    report(protocol, "lrzsz -> ours", s, ok);
}

void lrzsz_to_lrzsz(const char* protocol, const char* sender, const char* receiver) {
    fresh(theirs());
    fs::create_directories(g_root / "peer");
    fs::copy_file(g_root / "data.bin", g_root / "peer" / "data.bin",
                  fs::copy_options::overwrite_existing);
    std::string cmd = "socat SYSTEM:\"cd " + (g_root / "peer").string() + " && exec " + sender +
                      " 2>/dev/null\",pty,raw,echo=0 SYSTEM:\"cd " + theirs().string() +
                      " && exec " + receiver + " 2>/dev/null\",pty,raw,echo=0";
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double s = seconds_since(t0);
    report(protocol, "lrzsz -> lrzsz", s,
           rc == 0 && same_prefix(g_root / "data.bin", theirs() / "data.bin", g_size));
}

// 1K-XMODEM-G between two of ours: the receiver in a child process.
void ours_to_ours_g() {
    fs::path sock = g_root / "g.sock";
    fs::remove(sock);
    fs::remove(ours() / "g.bin");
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
    auto send = [&] { return px("PXTXMOD1KG", (ours() / "data.bin").string()); };
    double s = with_machine(line, send, &r, false);
    int status = 0;
    waitpid(child, &status, 0);
    bool ok = r == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              same_prefix(ours() / "data.bin", ours() / "g.bin", g_size);
    report("1K-XMODEM-G", "ours -> ours", s, ok);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--baud-emulation") {
            g_baud = true;
        } else if (a == "--size" && i + 1 < argc) {
            g_size = size_t(std::atof(argv[++i]) * (1 << 20));
        } else {
            std::fprintf(stderr, "usage: %s [--size MiB] [--baud-emulation]\n", argv[0]);
            return 2;
        }
    }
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

    // Forks before any machine has started a thread.
    ours_to_ours_g();
    lrzsz_to_ours("YMODEM-G", "PXRYMODGB", "sb -q -b data.bin", "data.bin");
    if (!g_baud) {
        ours_to_lrzsz("1K-XMODEM", "PXTXMOD1K", "rx -q -b -c r.bin", "r.bin");
        lrzsz_to_ours("1K-XMODEM", "PXRXMOD1K", "sx -q -b -k data.bin", "r1k.bin");
        lrzsz_to_lrzsz("1K-XMODEM", "sx -q -b -k data.bin", "rx -q -b -c data.bin");
        ours_to_lrzsz("YMODEM", "PXTYMODEMB", "rb -q -b", "data.bin");
        lrzsz_to_ours("YMODEM", "PXRYMODEMB", "sb -q -b data.bin", "data.bin");
        lrzsz_to_lrzsz("YMODEM", "sb -q -b data.bin", "rb -q -b");
        std::printf("YMODEM-G     lrzsz -> lrzsz   n/a: rb cannot ask for 'G'\n");
    }
    fs::current_path(g_root.parent_path());
    fs::remove_all(g_root);
    for (const Row& r : g_rows)
        if (!r.ok) return 1;
    return 0;
}
