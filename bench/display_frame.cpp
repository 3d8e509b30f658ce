// The display's work per frame when nothing or little changed (a picture of
// video memory compared with the last one), and the key decoder's rate.
// Plain program: prints microseconds per frame and keys per second.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/key_decoder.h"
#include "pc/machine.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Returns the mean time of one pass: capture video memory, compare it with the previous capture,
// keep the new one. The first capture is taken before the clock starts, so each timed pass has
// something to compare with.
double frame_us(pc::Machine& m, bool change_one) {
    host::ScreenImage last = host::ScreenImage::capture(m);
    constexpr int kFrames = 20000;
    size_t changed = 0;
    auto t0 = clock_type::now();
    for (int i = 0; i < kFrames; ++i) {
        // Walks the 2000 cells of an 80x25 page, two bytes each: i = 2001 writes 0x07D1 to cell 1,
        // at 0xB8002. On later rounds i has grown by 2000, which changes the low byte, so a
        // revisited cell gets a new value.
        if (change_one) m.memory().poke16(0xB8000 + uint32_t(i % 2000) * 2, uint16_t(0x0700 | i));
        host::ScreenImage img = host::ScreenImage::capture(m);
        changed += host::compare(&last, img).cells.size();
        last = std::move(img);
    }
    double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
    if (change_one && changed == 0) std::printf("(no change seen)\n");
    return us / kFrames;
}

}  // namespace

int main() {
    pc::MachineConfig config;
    config.stepped = true;
    pc::Machine m(config);
    m.boot();
    std::printf("80x25 frame, nothing changed: %.2f us\n", frame_us(m, false));
    std::printf("80x25 frame, one cell changed: %.2f us\n", frame_us(m, true));
    pc::Regs r;
    r.ax = 0x1112;
    // BIOS function 1112h loads the 8x8 font, which turns 400 scan lines into 50 text rows.
    m.cpu().int86(0x10, r);
    std::printf("80x50 frame, nothing changed: %.2f us\n", frame_us(m, false));

    std::string typing;
    for (int i = 0; i < 1000; ++i) typing += "hello world\r\x1b[A\x1b[1;5D\x1bOP\x1bx";
    host::KeyDecoder d;
    std::vector<host::KeyEvent> out;
    auto t0 = clock_type::now();
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        // Emptying the vector each round leaves only the last round's keys in it, which is why the
        // rate multiplies its size by kRounds.
        out.clear();
        d.feed(typing, 0, out);
    }
    double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    std::printf("key decoder: %.1f million keys/s\n", double(out.size()) * kRounds / s / 1e6);
    m.shutdown();
    return 0;
}
