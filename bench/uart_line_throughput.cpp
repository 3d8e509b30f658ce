// Bytes per second and CPU per MiB through a 16550A and its line to a
// program on a pty (exec:cat), both directions at once: the foreground
// polls the registers as a program without interrupts would, writing while
// THRE is set and reading while DR is set. The driver's own figures come
// from its benchmark; this one shows what the UART and the line cost.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/line_factory.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 16;
    size_t total = mib << 20;
    pc::MachineConfig config;
    config.com[0].line = host::make_line("exec:cat", {});
    pc::Machine machine(config);
    machine.boot();
    pc::IoBus& io = machine.io();
    constexpr uint16_t base = 0x3F8;
    io.out8(base + pc::Uart::FCR, 0x07);

    size_t sent = 0, received = 0;
    bool intact = true;
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    while (received < total) {
        uint8_t lsr = io.in8(base + pc::Uart::LSR);
        bool moved = false;
        if ((lsr & pc::Uart::LSR_THRE) && sent < total) {
            // THRE with the FIFO on: sixteen bytes may go.
            for (int i = 0; i < 16 && sent < total; ++i)
                io.out8(base + pc::Uart::THR, uint8_t(sent++ * 31));
            moved = true;
        }
        while (io.in8(base + pc::Uart::LSR) & pc::Uart::LSR_DR) {
            uint8_t b = io.in8(base + pc::Uart::RBR);
            intact &= b == uint8_t(received++ * 31);
            moved = true;
        }
        if (!moved) machine.cpu().idle();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;
    machine.shutdown();
    std::printf("exec:cat round trip, %zu MiB each way: %.2f MiB/s, %.1f ms CPU per MiB%s\n", mib,
                double(mib) / secs, 1000.0 * cpu / double(mib), intact ? "" : " (DATA CORRUPTED)");
    return intact ? 0 : 1;
}
