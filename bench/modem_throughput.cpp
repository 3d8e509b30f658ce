// Bytes per second from a TCP peer through the built-in modem, COM1's UART
// and the serial driver's receive queue to a program reading the queue, and
// the same the other way; and the time the timer tick handler takes with all
// 25 application timers running. Plain program: prints its figures.
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "api/port_table.h"
#include "api/registry.h"
#include "host/hayes_modem.h"
#include "modem/timers.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "serial/driver.h"
#include "support/tcp_peer.h"

namespace {

using runtime::Value;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The API call hands its text back through the reference; the string stays empty if the call
// stores nothing.
std::string read_line(serial::PortControlBlock& b) {
    auto line = std::make_shared<Value>(Value::string(""));
    api::call("PXMGETRESP", {Value::integer(b.port), Value::reference(line), Value::integer(5)});
    return line->as_string();
}

// Dials a listener in this same process, then times each direction in turn over that one
// connection.
void throughput(size_t bytes) {
    auto modem = std::make_shared<host::HayesModem>(host::ModemOptions{});
    pc::MachineConfig config;
    config.com[0].line = modem;
    pc::Machine machine(config);
    machine.boot();
    api::call("PXOPENCOM",
              {Value::integer(0), Value::long_(16384), Value::long_(16384), Value::long_(0)});
    api::call("PXSETUART", {Value::integer(0), Value::long_(115200), Value::integer(0),
                            Value::integer(8), Value::integer(1)});
    serial::PortControlBlock& b = *api::port_table().lookup(0);
    // ATE0 turns command echo off. The two reads take the lines it leaves, so that the read after
    // dialing begins with the dial's own answer.
    api::call("PXMTXCMD", {Value::integer(0), Value::string("ATE0")});
    read_line(b);
    read_line(b);

    // The listener has to exist before the dial, which needs its port number.
    testsupport::TcpListener listener;
    api::call("PXMDIAL",
              {Value::integer(0), Value::string("127.0.0.1:" + std::to_string(listener.port()))});
    testsupport::TcpSocket call = listener.accept_one();
    const int peer = call.fd();
    std::printf("dial: %s\n", read_line(b).c_str());

    // Peer to program.
    std::thread sender([&] {
        // Sending has its own thread because send blocks once the socket buffers fill, and only
        // the loop below drains the other end. Whole chunks go out: the default 4 MiB is exactly
        // 64 of them.
        std::string chunk(65536, 'x');
        for (size_t sent = 0; sent < bytes; sent += chunk.size())
            send(peer, chunk.data(), chunk.size(), 0);
    });
    auto t0 = Clock::now();
    size_t got = 0;
    while (got < bytes) {
        // A negative result means no byte was waiting, so the foreground rests before it looks
        // again.
        if (serial::com_get_char(b) >= 0)
            ++got;
        else
            machine.cpu().idle();
    }
    double in = seconds_since(t0);
    sender.join();

    // Program to peer.
    size_t received = 0;
    std::thread reader([&] {
        char buf[65536];
        while (received < bytes) {
            ssize_t n = recv(peer, buf, sizeof buf, 0);
            // A closed connection or an error ends the reader early, so the join below does not
            // wait for bytes that cannot come.
            if (n <= 0) break;
            received += size_t(n);
        }
    });
    t0 = Clock::now();
    for (size_t i = 0; i < bytes;) {
        // Only a zero result counts the byte as queued; otherwise i stays put and the same byte is
        // tried again after a rest.
        if (serial::com_put_char(b, 'y') == 0)
            ++i;
        else
            machine.cpu().idle();
    }
    // Joining before the clock is read makes the figure cover arrival at the peer, not just entry
    // into the transmit queue.
    reader.join();
    double out = seconds_since(t0);

    std::printf("peer -> program: %zu bytes in %.2f s = %.0f bytes/s\n", bytes, in, bytes / in);
    std::printf("program -> peer: %zu bytes in %.2f s = %.0f bytes/s\n", bytes, out, bytes / out);
    api::call("PXCLOSECOM", {Value::integer(0), Value::long_(0)});
    machine.shutdown();
}

// Calls the tick interrupt back to back instead of waiting for the timer: at about 18.2 ticks a
// second, a million would take some 15 hours.
void tick_handler_cost(int ticks) {
    pc::MachineConfig config;
    config.stepped = true;
    pc::Machine machine(config);
    machine.boot();
    // Fills every timer slot. 1 << 30 is over a thousand times the million ticks main asks for, so
    // a timer counted down once per tick stays running throughout.
    for (int s = 0; s < modem::kTimerSlots; ++s)
        api::call("PXCRTTIMER", {Value::integer(int16_t(s)), Value::long_(1 << 30)});
    pc::Regs r;
    auto t0 = Clock::now();
    for (int i = 0; i < ticks; ++i) machine.cpu().int86(0x1C, r);
    double t = seconds_since(t0);
    std::printf("int 1Ch with 25 timers: %.0f ns per tick\n", t * 1e9 / ticks);
    api::call("PXDALTIMER");
    machine.shutdown();
}

}  // namespace

int main(int argc, char** argv) {
    size_t bytes = argc > 1 ? size_t(std::atol(argv[1])) : size_t(4) << 20;
    // Each measurement boots its own machine and shuts it down before the next one starts.
    tick_handler_cost(1'000'000);
    throughput(bytes);
    return 0;
}
