// Receive throughput of the four emulators against libvterm.
//
// One corpus (plain text, CR LF, SGR colours, cursor addressing, erases and
// the scrolling its line feeds cause) goes through each emulator from the
// receive queue into video memory, on the stepped machine, and through
// libvterm's screen layer on an 80x25 screen. "loop" also runs the whole
// terminal loop, with its look at the keyboard on every pass.
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "serial/driver.h"
#include "serial/port_block.h"
#include "term/ansi.h"
#include "term/loop.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/tty.h"
#include "term/vt100.h"
#include "term/vt52.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_corpus(size_t size) {
    std::string out;
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    static const char* kWords[] = {"the", "quick",   "brown", "fox",     "jumps",   "over", "lazy",
                                   "dog", "Corvana", "modem", "carrier", "CONNECT", "9600"};
    while (out.size() < size) {
        switch (next(10)) {
            case 0:  // colours
                out += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) +
                       ";" + std::to_string(40 + next(8)) + "m";
                break;
            case 1:  // cursor addressing
                out += "\x1b[" + std::to_string(1 + next(24)) + ";" + std::to_string(1 + next(70)) +
                       "H";
                break;
            case 2:  // erases
                out += next(8) == 0 ? "\x1b[2J" : "\x1b[K";
                break;
            case 3:
                out += "\x1b[0m";
                break;
            default:
                break;
        }
        // A line of plain text ending in CR LF.
        std::string line;
        while (line.size() < 60) {
            line += kWords[next(13)];
            line += ' ';
        }
        out += line + "\r\n";
    }
    return out;
}

struct Port {
    serial::PortControlBlock block;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(60000);
    Port() { serial::queue_init(block.rx_queue, buffer.data(), uint16_t(buffer.size())); }
    // Queues corpus bytes from `at` until the queue is full; returns the new position.
    size_t fill(const std::string& corpus, size_t at) {
        while (at < corpus.size() && serial::queue_put(block.rx_queue, uint8_t(corpus[at])) == 0)
            ++at;
        return at;
    }
};

// Seconds the receive path took for `rounds` passes over the corpus.
template <class Terminal>
double receive_path(const std::string& corpus, int rounds) {
    term::term_reset();
    term::TermState& s = term::term_state();
    s.bottom = 23;
    term::term_enter(s, nullptr);
    Terminal terminal(s);
    Port port;
    Clock::duration spent{};
    for (int r = 0; r < rounds; ++r) {
        for (size_t at = 0; at < corpus.size();) {
            at = port.fill(corpus, at);
            auto t0 = Clock::now();
            for (int16_t c; (c = serial::com_get_char(port.block)) >= 0;)
                terminal.receive(uint8_t(c));
            term::term_sync_cursor(s);
            spent += Clock::now() - t0;
        }
    }
    return std::chrono::duration<double>(spent).count();
}

// The receive queue alone, for scale: what every emulator pays per byte
// before it does anything.
double queue_only(const std::string& corpus, int rounds) {
    Port port;
    Clock::duration spent{};
    unsigned sum = 0;
    for (int r = 0; r < rounds; ++r) {
        for (size_t at = 0; at < corpus.size();) {
            at = port.fill(corpus, at);
            auto t0 = Clock::now();
            for (int16_t c; (c = serial::com_get_char(port.block)) >= 0;) sum += unsigned(c);
            spent += Clock::now() - t0;
        }
    }
    if (sum == 0) std::printf("empty corpus\n");
    return std::chrono::duration<double>(spent).count();
}

// The whole loop as a stream meets it: no key waits while the queue holds
// bytes. On the stepped machine the exit key is an event of the machine's
// loop, which runs once the terminal loop finds the queue empty and idles;
// with the interrupt thread running, the key waits in the BIOS buffer from
// the start and the keyboard routine keeps it hidden until the queue is
// empty, so every pass finds a key there.
serial::PortControlBlock* g_loop_port = nullptr;
uint16_t drain_then_exit(uint16_t function) {
    if (function == 1) return g_loop_port->rx_queue.empty() ? term::kbd_service(1) : 0;
    return term::kbd_service(0);
}

void store_exit_key() {
    pc::Regs r;
    r.set_ah(0x05);
    r.cx = term::kAltX;
    pc::machine().cpu().int86(0x16, r);
}

double whole_loop(uint16_t (*loop)(serial::PortControlBlock&), const std::string& corpus,
                  int rounds, bool stepped) {
    term::term_reset();
    term::TermState& s = term::term_state();
    s.bottom = 23;
    if (!stepped) s.keyboard = drain_then_exit;
    Port port;
    g_loop_port = &port.block;
    pc::Machine& m = pc::machine();
    Clock::duration spent{};
    for (int r = 0; r < rounds; ++r) {
        for (size_t at = 0; at < corpus.size();) {
            at = port.fill(corpus, at);
            if (stepped)
                m.loop().schedule_after(0, [&m] { m.keyboard().press(term::kAltX); });
            else
                store_exit_key();
            auto t0 = Clock::now();
            loop(port.block);
            spent += Clock::now() - t0;
        }
    }
    term::term_reset();
    return std::chrono::duration<double>(spent).count();
}

double libvterm(const std::string& corpus, int rounds) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) vterm_input_write(vt, corpus.data(), corpus.size());
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    vterm_free(vt);
    return secs;
}

void report(const char* name, size_t bytes, double secs) {
    std::printf("%-14s %8.1f MB/s  %7.1f ns/byte\n", name, double(bytes) / secs / 1e6,
                secs * 1e9 / double(bytes));
}

}  // namespace

// bench_term_throughput [ROUNDS [stepped [NAME]]]: NAME runs that receive
// path alone (tty, ansi, vt100, vt52, "loop" for the ANSI terminal call;
// "none" runs nothing), so that
// callgrind counts one emulator: the instructions of
// `valgrind --tool=callgrind bench_term_throughput 1 stepped vt100` less
// those with "none", over the corpus size.
int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string only = argc > 3 ? argv[3] : "";
    pc::MachineConfig config;
    config.stepped = argc > 2;
    pc::Machine machine(config);
    machine.boot();
    term::scr_set_mode(3);

    const std::string corpus = make_corpus(1 << 20);
    const size_t bytes = corpus.size() * size_t(rounds);
    std::printf("corpus %zu bytes x %d rounds\n", corpus.size(), rounds);
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    if (only.empty()) report("queue only", bytes, queue_only(corpus, rounds));
    if (wanted("tty")) report("tty", bytes, receive_path<term::TtyTerminal>(corpus, rounds));
    if (wanted("ansi")) report("ansi", bytes, receive_path<term::AnsiTerminal>(corpus, rounds));
    if (wanted("vt100")) report("vt100", bytes, receive_path<term::Vt100Terminal>(corpus, rounds));
    if (wanted("vt52")) report("vt52", bytes, receive_path<term::Vt52Terminal>(corpus, rounds));
    if (wanted("loop"))
        report("ansi loop", bytes, whole_loop(term::term_ansi, corpus, rounds, config.stepped));
    if (only.empty()) report("libvterm", bytes, libvterm(corpus, rounds));
    machine.shutdown();
    return 0;
}
