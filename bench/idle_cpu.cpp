// CPU used by a foreground loop that polls an idle machine and calls idle(),
// as every wait loop of the program does. Prints the share of one core used
// by the whole process (foreground and interrupt thread) over the run.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/bda.h"
#include "pc/machine.h"
#include "process_cpu.h"

namespace {}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    pc::MachineConfig config;
    pc::Machine machine(config);
    machine.boot();

    auto& mem = machine.memory();
    auto start = std::chrono::steady_clock::now();
    double cpu0 = process_cpu_seconds();
    uint64_t polls = 0;
    uint32_t first_tick = mem.peek32(pc::bda::kTicks);
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           seconds) {
        // What a terminal loop looks at: the keyboard buffer and a queue count.
        volatile uint16_t head = mem.peek16(pc::bda::kKbdHead);
        volatile uint16_t tail = mem.peek16(pc::bda::kKbdTail);
        (void)head;
        (void)tail;
        ++polls;
        machine.cpu().idle();
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = process_cpu_seconds() - cpu0;
    uint32_t ticks = mem.peek32(pc::bda::kTicks) - first_tick;
    machine.shutdown();

    std::printf("idle machine: %.1f s wall, %.4f s CPU = %.3f%% of one core\n", wall, cpu,
                100.0 * cpu / wall);
    std::printf("foreground polls: %llu (%.1f per second), clock ticks: %u (%.2f Hz)\n",
                (unsigned long long)polls, polls / wall, ticks, ticks / wall);
    return 0;
}
