// Throughput and CPU cost of the serial driver over a pseudo-terminal, in
// both directions: COM1 (16550A) on `exec:` with a program at the far end
// that swallows or produces the bytes. Prints bytes per second and the CPU
// the whole process (foreground and interrupt thread) spends per MiB.
//
//   bench_serial_pty [MiB]      (default 8)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "codes/result_codes.h"
#include "exec_port.h"
#include "pc/machine.h"
#include "process_cpu.h"
#include "serial/driver.h"
#include "serial/uart_regs.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double wall = 0, cpu = 0;
    size_t bytes = 0;
};

// Runs `body` on COM1, wired to `command`, timing it.
template <typename Body>
Run on_port(const std::string& command, Body body) {
    Run r;
    bool opened = with_exec_port(command, [&](pc::Machine& machine, serial::PortControlBlock& b) {
        auto t0 = Clock::now();
        double c0 = process_cpu_seconds();
        r.bytes = body(machine, b);
        r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
        r.cpu = process_cpu_seconds() - c0;
    });
    if (!opened) std::exit(1);
    return r;
}

void report(const char* what, const Run& r) {
    double mib = double(r.bytes) / (1 << 20);
    std::printf("%-34s %6.2f MiB in %6.2f s: %8.0f bytes/s, %6.3f s CPU per MiB\n", what, mib,
                r.wall, double(r.bytes) / r.wall, r.cpu / mib);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t total = size_t((argc > 1 ? std::atof(argv[1]) : 8.0) * (1 << 20));

    Run out =
        on_port("head -c " + std::to_string(total) + " >/dev/null",
                [&](pc::Machine& m, serial::PortControlBlock& b) {
                    for (size_t i = 0; i < total; ++i)
                        while (serial::com_put_char(b, uint8_t(i * 7)) == codes::PXCQUEUEISFULL)
                            m.cpu().idle();
                    // Until the program has taken the last byte and ended.
                    while (m.io().in8(0x3FE) & serial::uart::MSR_DCD) m.cpu().idle();
                    return total;
                });
    report("out (com_put_char -> pty)", out);

    // The program waits for a byte, so it sends only once the port is open.
    Run in = on_port("head -c 1 >/dev/null; head -c " + std::to_string(total) + " /dev/zero",
                     [&](pc::Machine& m, serial::PortControlBlock& b) {
                         serial::com_put_char(b, 'g');
                         size_t got = 0;
                         while (got < total) {
                             if (serial::com_get_char(b) >= 0)
                                 ++got;
                             else
                                 m.cpu().idle();
                         }
                         return got;
                     });
    report("in (pty -> com_get_char)", in);
    return 0;
}
