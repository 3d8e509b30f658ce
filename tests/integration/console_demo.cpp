// A small program on the console for tests under tmux: it draws text in
// colours and a CP437 box, shows the code of every key pressed and ends on
// Alt-X. An argument names a file to receive its process id once it is
// ready for keys.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/console.h"
#include "pc/machine.h"

namespace {

void put(pc::Machine& m, int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        m.memory().poke16(0xB8000 + uint32_t(row * 80 + col + int(i)) * 2,
                          uint16_t(attr << 8 | uint8_t(text[i])));
}

void int10(pc::Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.cpu().int86(0x10, r);
}

void draw(pc::Machine& m) {
    int10(m, 0x0003);
    put(m, 0, 0, " Corvana console demo ", 0x1E);
    const std::string top = "\xC9" + std::string(20, '\xCD') + "\xBB";
    const std::string side = "\xBA" + std::string(20, ' ') + "\xBA";
    const std::string bottom = "\xC8" + std::string(20, '\xCD') + "\xBC";
    put(m, 2, 2, top, 0x1F);
    put(m, 3, 2, side, 0x1F);
    put(m, 4, 2, bottom, 0x1F);
    put(m, 3, 4, "\xB0\xB1\xB2\xDB box \xDB\xB2\xB1\xB0", 0x1F);
    put(m, 6, 0, "Press keys; Alt-X ends.", 0x07);
    put(m, 7, 0, "blinking red", 0xC4);
}

}  // namespace

int main(int argc, char** argv) {
    pc::Machine m(pc::MachineConfig{});
    m.boot();
    host::Console console(m);
    try {
        console.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "console demo: %s\n", e.what());
        return 1;
    }
    draw(m);
    int10(m, 0x0200, 0, 0, 0x0900);
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%d\n", int(getpid()));
            std::fclose(f);
        }
    }
    std::string history;
    for (;;) {
        pc::Regs r;
        r.set_ah(0x10);
        m.cpu().int86(0x16, r);
        char code[16];
        std::snprintf(code, sizeof code, "%04X ", r.ax);
        history = (code + history).substr(0, 60);
        put(m, 9, 0, "Key: " + std::string(code), 0x0A);
        put(m, 10, 0, "Last: " + history, 0x07);
        if (r.ax == 0x2D00) break;
    }
    console.stop();
    m.shutdown();
    std::printf("console demo: done\n");
    return 0;
}
