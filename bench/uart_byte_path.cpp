// Instructions per byte on the interrupt thread for the UART path, counted by
// callgrind, each way through COM1 (16550A) and an `exec:` line:
//   send:    the driver's transmit queue -> interrupt service -> THR -> the
//            line -> the pseudo-terminal;
//   receive: the pseudo-terminal -> the line -> RBR -> interrupt service ->
//            the driver's receive queue.
// The foreground's share (queueing, kicking the transmitter, taking bytes
// out of the receive queue) is shown beside it. Only the transfer itself is
// counted: the counters are zeroed after the port is open and dumped when
// the last byte has arrived, and the far end's program runs natively.
//
//   bench_uart_byte_path [--anchor BINARY] [--runs N] [--kib K]
//       Runs this program under callgrind, alternating with BINARY (the
//       same benchmark built against the anchor), and prints medians. To
//       build BINARY, check the anchor out in a worktree of its own, copy
//       this file into its bench/, and build bench_uart_byte_path there
//       with -DCORVANA_BENCH=ON.
//   bench_uart_byte_path measure send|receive KIB DIR
//       One counted transfer; what the runner above starts.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codes/result_codes.h"
#include "exec_port.h"
#include "pc/machine.h"
#include "serial/driver.h"
#include "serial/uart_regs.h"
#include "support/random_bytes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 15;
constexpr uint16_t kMsr = 0x3F8 + 6;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `body` on COM1, wired to `command`, between zeroed and dumped
// counters.
template <typename Body>
bool counted_transfer(const std::string& command, Body body) {
    bool ok = false;
    bool opened = with_exec_port(command, [&](pc::Machine& machine, serial::PortControlBlock& b) {
        // Callgrind zeroes and dumps the counters of the calling thread only.
        machine.loop().run_on_loop([] { CALLGRIND_ZERO_STATS; });
        CALLGRIND_ZERO_STATS;
        ok = body(machine, b);
        CALLGRIND_DUMP_STATS_AT("foreground");
        machine.loop().run_on_loop([] { CALLGRIND_DUMP_STATS_AT("interrupt"); });
    });
    return opened && ok;
}

bool measure_send(size_t n, const fs::path& dir) {
    const std::string data = testsupport::random_bytes(n, kSeed);
    const fs::path got = dir / "sent";
    bool ok = counted_transfer(
        "head -c " + std::to_string(n) + " >" + got.string(),
        [&](pc::Machine& m, serial::PortControlBlock& b) {
            for (char c : data)
                while (serial::com_put_char(b, uint8_t(c)) == codes::PXCQUEUEISFULL) m.cpu().idle();
            // Until the program has taken the last byte and ended.
            while (m.io().in8(kMsr) & serial::uart::MSR_DCD) m.cpu().idle();
            return true;
        });
    return ok && read_file(got) == data;
}

bool measure_receive(size_t n, const fs::path& dir) {
    const std::string data = testsupport::random_bytes(n, kSeed);
    const fs::path file = dir / "to_receive";
    std::ofstream(file, std::ios::binary) << data;
    // The program waits for a byte, so that it sends only once the port is
    // open and counting.
    return counted_transfer("head -c 1 >/dev/null; cat " + file.string(),
                            [&](pc::Machine& m, serial::PortControlBlock& b) {
                                serial::com_put_char(b, 'g');
                                bool intact = true;
                                for (size_t got = 0; got < n;) {
                                    int16_t c = serial::com_get_char(b);
                                    if (c < 0) {
                                        m.cpu().idle();
                                        continue;
                                    }
                                    intact &= uint8_t(c) == uint8_t(data[got++]);
                                }
                                return intact;
                            });
}

// The instruction count of the dump that `trigger` asked for, among the
// callgrind files in `dir`.
long long dump_total(const fs::path& dir, const std::string& trigger) {
    const std::string wanted = "desc: Trigger: Client Request: " + trigger;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("cg", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        bool ours = false;
        while (std::getline(in, line)) {
            if (line == wanted) ours = true;
            if (ours && line.rfind("summary:", 0) == 0)
                return std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return -1;
}

struct Counts {
    double interrupt = -1, foreground = -1;  // per byte
};

// One run of `binary measure` under callgrind.
Counts run_counted(const std::string& binary, const std::string& direction, size_t kib) {
    char tmpl[] = "/tmp/uart_byte_path.XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    const fs::path dir = tmpl;
    const std::string out = (dir / "cg").string();
    std::vector<std::string> args = {"valgrind",
                                     "--tool=callgrind",
                                     "--separate-threads=yes",
                                     "--callgrind-out-file=" + out,
                                     "-q",
                                     "--log-file=" + (dir / "valgrind.log").string(),
                                     binary,
                                     "measure",
                                     direction,
                                     std::to_string(kib),
                                     dir.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Counts c;
    if (posix_spawnp(&pid, "valgrind", nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        const double bytes = double(kib) * 1024;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            c.foreground = double(dump_total(dir, "foreground")) / bytes;
            c.interrupt = double(dump_total(dir, "interrupt")) / bytes;
        } else {
            std::fprintf(stderr, "%s %s failed (content or open)\n", binary.c_str(),
                         direction.c_str());
        }
    }
    fs::remove_all(dir);
    return c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int run_comparison(const std::string& self, const std::string& anchor, int runs, size_t kib) {
    std::printf("callgrind instructions per byte, %zu KiB each way, medians of %d runs\n", kib,
                runs);
    std::printf("%-8s %-7s %12s %12s\n", "", "", "interrupt", "foreground");
    bool failed = false;
    for (const char* direction : {"send", "receive"}) {
        std::vector<double> ours_i, ours_f, anchor_i, anchor_f;
        for (int r = 0; r < runs; ++r) {
            Counts o = run_counted(self, direction, kib);
            ours_i.push_back(o.interrupt);
            ours_f.push_back(o.foreground);
            failed |= o.interrupt < 0;
            if (anchor.empty()) continue;
            Counts a = run_counted(anchor, direction, kib);
            anchor_i.push_back(a.interrupt);
            anchor_f.push_back(a.foreground);
            failed |= a.interrupt < 0;
        }
        std::printf("%-8s %-7s %12.0f %12.0f\n", direction, "ours", median(ours_i), median(ours_f));
        if (!anchor.empty())
            std::printf("%-8s %-7s %12.0f %12.0f\n", direction, "anchor", median(anchor_i),
                        median(anchor_f));
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "measure") == 0) {
        const size_t n = size_t(std::atoi(argv[3])) * 1024;
        const bool send = std::strcmp(argv[2], "send") == 0;
        bool ok = send ? measure_send(n, argv[4]) : measure_receive(n, argv[4]);
        if (!ok) std::fprintf(stderr, "%s: data did not arrive intact\n", argv[2]);
        return ok ? 0 : 1;
    }
    std::string anchor;
    int runs = 3;
    size_t kib = 256;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--anchor") == 0) anchor = argv[i + 1];
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--kib") == 0) kib = size_t(std::max(1, std::atoi(argv[i + 1])));
    }
    return run_comparison(fs::canonical("/proc/self/exe").string(), anchor, runs, kib);
}
