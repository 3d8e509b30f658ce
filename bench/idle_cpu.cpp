// CPU and wake-ups of an idle machine: a foreground loop that looks at the
// keyboard buffer and rests between looks, as the program's wait loops do,
// for the given seconds; a key pressed from the event loop at the end stops
// it. `idle` rests with idle() (a wait that may have a time-out, woken by
// every tick), `event` with wait_for_event() (a wait for a key).
//
//   bench_idle_cpu [seconds=20] [idle|event]
//
// Prints the process's share of one core, each thread's run time and
// context switches per second (/proc/self/task), and checks that the BIOS
// tick count kept time with the host clock through the run.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pc/bda.h"
#include "pc/machine.h"
#include "process_cpu.h"

namespace {

struct ThreadFigures {
    uint64_t run_ns = 0;
    uint64_t switches = 0;
};

std::map<int, ThreadFigures> thread_figures() {
    std::map<int, ThreadFigures> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadFigures f;
        std::ifstream(base + "/schedstat") >> f.run_ns;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                f.switches += std::stoull(line.substr(line.find(':') + 1));
        }
        out[std::atoi(e->d_name)] = f;
    }
    closedir(dir);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const bool for_event = argc <= 2 || std::strcmp(argv[2], "idle") != 0;
    pc::MachineConfig config;
    pc::Machine machine(config);
    machine.boot();
    auto& mem = machine.memory();
    auto& cpu = machine.cpu();

    // Let the machine settle after boot before measuring.
    for (int i = 0; i < 3; ++i) cpu.idle();
    const auto threads0 = thread_figures();
    const double cpu0 = process_cpu_seconds();
    const uint32_t ticks0 = mem.peek32(pc::bda::kTicks);
    const auto start = std::chrono::steady_clock::now();
    machine.loop().schedule_after(int64_t(seconds * 1e9),
                                  [&machine] { machine.keyboard().press(0x011B); });
    uint64_t looks = 0;
    while (!machine.keyboard().has_key()) {
        ++looks;
        if (for_event)
            cpu.wait_for_event();
        else
            cpu.idle();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = process_cpu_seconds() - cpu0;
    const uint32_t ticks = mem.peek32(pc::bda::kTicks) - ticks0;
    const auto threads1 = thread_figures();
    machine.shutdown();

    const double expected = wall * pc::Clock::kHz;
    std::printf("%s wait, %.1f s: %.4f s CPU = %.4f%% of one core; %llu looks (%.1f/s)\n",
                for_event ? "event" : "idle", wall, used, 100.0 * used / wall,
                (unsigned long long)looks, looks / wall);
    for (const auto& [tid, f1] : threads1) {
        auto it = threads0.find(tid);
        if (it == threads0.end()) continue;
        std::printf("  thread %d%s: %.2f ms run, %.1f context switches/s\n", tid,
                    tid == getpid() ? " (foreground)" : "", (f1.run_ns - it->second.run_ns) / 1e6,
                    (f1.switches - it->second.switches) / wall);
    }
    const bool kept_time = std::fabs(double(ticks) - expected) <= 1.5;
    std::printf("  tick count advanced %u, host clock says %.1f: %s\n", ticks, expected,
                kept_time ? "ok" : "WRONG");
    return kept_time ? 0 : 1;
}
