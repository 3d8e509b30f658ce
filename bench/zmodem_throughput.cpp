// ZMODEM throughput over a pseudo-terminal: ours to rz, sz to ours, and sz
// to rz (socat's pty pair) as the anchor, in alternating rounds; medians.
//
//   bench_zmodem_throughput [--size MiB] [--rounds N] [--baud-emulation]
//
// With --baud-emulation our UART is paced at 115200 bit/s; the figures are
// then also given as shares of that line's byte rate (11520 bytes/s at
// 8N1): the file's bytes, and every byte our UART put on or took off the
// wire (the file's bytes with ZMODEM's escapes and framing). socat's pair
// ignores the speed, so the anchor runs unpaced.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "host/wire_tap.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "support/transfer_port.h"
#include "xfer/settings.h"

namespace {

namespace fs = std::filesystem;
using runtime::Value;

constexpr uint32_t kSpeed = 115200;
// At 8N1 a byte takes ten bit times, a start bit, eight data bits and a stop bit, hence the
// division by 10.
constexpr double kLineBytesPerSecond = kSpeed / 10.0;

// A line that counts what passes between it and its UART.
class CountingLine : public host::WireTap {
  public:
    explicit CountingLine(std::shared_ptr<pc::Line> inner) : WireTap(std::move(inner)) {}
    // Both directions add to this one total, so a run's figure includes the receiver's replies as
    // well as the file's data.
    std::atomic<uint64_t> wire_bytes{0};

  private:
    void received(const uint8_t*, size_t n) override { wire_bytes += n; }
    void sent(const uint8_t*, size_t n) override { wire_bytes += n; }
};

struct Options {
    size_t size = 4u << 20;
    int rounds = 5;
    bool baud = false;
};

struct Run {
    double seconds = 0;
    // Stays 0 for sz_to_rz, which has no line of ours to count on; main prints the line shares
    // only when the median is above 0.
    uint64_t wire_bytes = 0;
    bool ok = false;
};

// The four-iterator form of std::equal also compares lengths, so a copy cut short differs from its
// source even though every byte in it matches. A file that cannot be opened reads as empty and so
// differs from a source that has bytes.
bool same_file(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb),
                      {});
}

class Bench {
  public:
    explicit Bench(const Options& o) : o_(o) {
        // The process id keeps the work directories of benches running at the same time apart.
        root_ = fs::temp_directory_path() / ("zmodem-bench-" + std::to_string(getpid()));
        // The fixed seed gives the same sequence each time, so runs of one size move the same
        // bytes and their figures can be compared.
        std::mt19937 gen(16);
        std::vector<char> data(o.size);
        for (auto& c : data) c = char(gen());
        fs::create_directories(root_);
        // The unnamed stream is closed at the end of this statement, so the file is written out
        // before the first transfer reads it.
        std::ofstream(source(), std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    ~Bench() {
        // The runs leave the process inside the tree, so it steps out before the tree is removed.
        fs::current_path(root_.parent_path());
        fs::remove_all(root_);
    }

    Run ours_to_rz() {
        fresh("theirs");
        Run r = with_machine("cd '" + dir("theirs").string() + "' && exec rz -q -b 2>/dev/null",
                             [&] { return px("PXTZMODEM", source().string()); });
        // rz writes its last subpacket as our session ends.
        for (int i = 0; i < 100 && !same_file(source(), dir("theirs") / "data.bin"); ++i)
            usleep(20000);
        // The wait above makes at most 100 polls 20 ms apart, about two seconds plus the compares.
        // It comes after with_machine has stopped its clock, so it does not count in r.seconds.
        r.ok = r.ok && same_file(source(), dir("theirs") / "data.bin");
        return r;
    }

    Run sz_to_ours() {
        fresh("ours");
        Run r = with_machine("cd '" + root_.string() + "' && exec sz -q -b data.bin 2>/dev/null",
                             [&] { return px("PXRZMODEM", ""); });
        // No wait is needed here, since our own receiver has returned by now. with_machine made
        // ours/ the current directory for the call, which is why the copy is looked for there.
        r.ok = r.ok && same_file(source(), dir("ours") / "data.bin");
        return r;
    }

    Run sz_to_rz() {
        fresh("theirs");
        std::string cmd = "socat SYSTEM:\"cd " + root_.string() +
                          " && exec sz -q -b data.bin 2>/dev/null\",pty,raw,echo=0 SYSTEM:\"cd " +
                          dir("theirs").string() + " && exec rz -q -b 2>/dev/null\",pty,raw,echo=0";
        // Times the whole command, the start and exit of socat included, because std::system
        // returns only when it has ended. The runs with our UART leave the boot out of their time.
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        Run r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.ok = rc == 0 && same_file(source(), dir("theirs") / "data.bin");
        return r;
    }

  private:
    fs::path source() const { return root_ / "data.bin"; }
    fs::path dir(const char* name) const { return root_ / name; }
    // Empties the target so that a copy from an earlier round cannot pass the comparison. The
    // change to root_ comes first because the last run may have left the process in the directory
    // being removed.
    void fresh(const char* name) {
        fs::current_path(root_);
        fs::remove_all(dir(name));
        fs::create_directories(dir(name));
    }
    static int16_t px(const char* fn, const std::string& name) {
        return api::call(fn, {Value::integer(0), Value::string(name)}).as_integer();
    }

    // Boots a machine with `command` on COM1 at 115200 8N1, runs `body` in
    // ours/ and times it.
    Run with_machine(const std::string& command, const std::function<int16_t()>& body) {
        auto line = std::make_shared<CountingLine>(std::make_shared<host::ExecLine>(command));
        pc::MachineConfig c;
        c.baud_emulation = o_.baud;
        c.com[0].line = line;
        runtime::heap().set_budget(c.memory_budget);
        // Port entries outlive a machine, and PortTable::open answers NIL for one that is still
        // set, so each run starts from an empty table.
        api::port_table().clear();
        pc::Machine m(c);
        m.boot();
        testsupport::open_com1(kSpeed);
        testsupport::unattended_transfers();
        fs::create_directories(dir("ours"));
        fs::current_path(dir("ours"));
        // Boot and the opening of the port may already have moved bytes; taking the difference
        // leaves them out, as starting the clock here leaves out their time.
        const uint64_t before = line->wire_bytes;
        auto t0 = std::chrono::steady_clock::now();
        int16_t result = body();
        Run r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.wire_bytes = line->wire_bytes - before;
        r.ok = result == codes::PXCSUCCESSFUL;
        if (!r.ok) std::printf("(our result %d)\n", result);
        // The port is closed while the machine is still up, after the time and the byte count have
        // been taken.
        api::call("PXCLOSECOM", {Value::integer(0), Value::integer(0)});
        m.shutdown();
        return r;
    }

    Options o_;
    fs::path root_;
};

// Sorts its own copy. For an even count it takes the upper of the two middle values: {1, 2, 3, 4}
// gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool sized = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--baud-emulation") {
            o.baud = true;
        } else if (a == "--size" && i + 1 < argc) {
            // Fractions work: 0.5 gives 0.5 * 1048576 = 524288 bytes.
            o.size = size_t(std::atof(argv[++i]) * (1 << 20));
            sized = true;
        } else if (a == "--rounds" && i + 1 < argc) {
            // Text without a number reads as 0 and is raised to 1, so each column has at least one
            // sample.
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            // An option that lacks its value also ends up here, because the tests above want a
            // further argument.
            std::fprintf(stderr, "usage: %s [--size MiB] [--rounds N] [--baud-emulation]\n",
                         argv[0]);
            return 2;
        }
    }
    // At the line's pace a file of 4 MiB would take six minutes a direction.
    if (o.baud && !sized) o.size = 256u << 10;
    std::printf("%.2f MiB random file, %d rounds, our UART at %u bit/s%s\n",
                double(o.size) / (1 << 20), o.rounds, kSpeed,
                o.baud ? " with baud emulation" : " (a pty ignores the speed)");

    Bench bench(o);
    struct Column {
        const char* name;
        std::function<Run()> run;
        std::vector<double> seconds, wire;
        bool ok = true;
    };
    std::vector<Column> columns = {{"ours -> rz", [&] { return bench.ours_to_rz(); }, {}, {}},
                                   {"sz -> ours", [&] { return bench.sz_to_ours(); }, {}, {}},
                                   {"sz -> rz", [&] { return bench.sz_to_rz(); }, {}, {}}};
    for (int round = 0; round < o.rounds; ++round) {
        // One run of each kind per round, so that a slow spell of the host falls on all three and
        // not on one.
        for (Column& c : columns) {
            Run r = c.run();
            c.seconds.push_back(r.seconds);
            c.wire.push_back(double(r.wire_bytes));
            // One failed run marks the column for good, though its time still enters the median.
            c.ok = c.ok && r.ok;
        }
    }
    bool all_ok = true;
    for (Column& c : columns) {
        const double s = median(c.seconds);
        // The rate is in units of 10^6 bytes, not MiB: 4 MiB in 2 s is 4194304 / 2 / 1e6 = 2.097
        // MB/s.
        std::printf("%-12s median %7.3f s %8.3f MB/s", c.name, s, double(o.size) / s / 1e6);
        const double wire = median(c.wire);
        if (o.baud && wire > 0) {
            // For example, 256 KiB in 25 s is 10486 bytes/s, or 91.0 % of 11520.
            std::printf("  file %5.1f %% of the line, wire %5.1f %% (%.0f bytes)",
                        100.0 * double(o.size) / s / kLineBytesPerSecond,
                        100.0 * wire / s / kLineBytesPerSecond, wire);
        }
        std::printf("%s\n", c.ok ? "" : "  FAILED");
        all_ok = all_ok && c.ok;
    }
    return all_ok ? 0 : 1;
}
