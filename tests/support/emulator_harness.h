// Drives one emulator's receive path straight from bytes, without a line,
// and checks that it stays inside its window. Shared by the unit tests, the
// fuzz targets and the corpus replay.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <variant>

#include "pc/bda.h"
#include "pc/machine.h"
#include "term/ansi.h"
#include "term/loop.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/tty.h"
#include "term/vt100.h"
#include "term/vt52.h"

namespace testsupport {

enum class Emulator { Tty, Ansi, Vt100, Vt52 };

inline const char* emulator_name(Emulator e) {
    switch (e) {
        case Emulator::Tty:
            return "tty";
        case Emulator::Ansi:
            return "ansi";
        case Emulator::Vt100:
            return "vt100";
        case Emulator::Vt52:
            return "vt52";
    }
    return "?";
}

// One emulator's receiver on the library's terminal state.
class Receiver {
  public:
    explicit Receiver(Emulator kind) : kind_(kind), terminal_(make(kind)) {}
    Emulator kind() const { return kind_; }

    void feed(std::span<const uint8_t> bytes) {
        std::visit(
            [&](auto& t) {
                for (uint8_t b : bytes) t.receive(b);
            },
            terminal_);
        term::term_sync_cursor(term::term_state());
    }
    void feed(std::string_view text) {
        feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    void key(uint16_t code) {
        std::visit([&](auto& t) { t.key(code); }, terminal_);
    }

  private:
    using Terminal = std::variant<term::TtyTerminal, term::AnsiTerminal, term::Vt100Terminal,
                                  term::Vt52Terminal>;
    static Terminal make(Emulator kind) {
        term::TermState& s = term::term_state();
        switch (kind) {
            case Emulator::Ansi:
                return term::AnsiTerminal(s);
            case Emulator::Vt100:
                return term::Vt100Terminal(s);
            case Emulator::Vt52:
                return term::Vt52Terminal(s);
            default:
                return term::TtyTerminal(s);
        }
    }
    Emulator kind_;
    Terminal terminal_;
};

// The text of one screen row, columns first..last.
inline std::string screen_text(int row, int first = 0, int last = term::kColumns - 1) {
    std::string s;
    pc::Memory& mem = pc::machine().memory();
    for (int c = first; c <= last; ++c)
        s.push_back(char(mem.peek8(term::scr_cell_address(int16_t(row), int16_t(c)))));
    return s;
}

inline uint8_t screen_attr(int row, int col) {
    return pc::machine().memory().peek8(term::scr_cell_address(int16_t(row), int16_t(col)) + 1);
}

struct Cursor {
    int row, col;
    friend bool operator==(const Cursor&, const Cursor&) = default;
    // For test failure messages.
    friend std::ostream& operator<<(std::ostream& os, const Cursor& c) {
        return os << "(" << c.row << "," << c.col << ")";
    }
};

inline Cursor bios_cursor() {
    uint16_t w = pc::machine().memory().peek16(pc::bda::kCursorPos);
    return {w >> 8, w & 0xFF};
}

// Runs bytes through a receiver in a window chosen by the first bytes of
// the input, on a screen filled with a pattern, and reports the first cell
// outside the window that changed, or a cursor that left the window.
// Returns an empty text when all is well.
inline std::string run_confined(Emulator kind, const uint8_t* data, size_t size) {
    if (size < 5) return {};
    pc::Memory& mem = pc::machine().memory();
    const int rows = term::scr_rows();
    term::term_reset();
    term::TermState& s = term::term_state();
    s.top = int16_t(data[0] % rows);
    s.bottom = int16_t(s.top + data[1] % (rows - s.top));
    s.left = int16_t(data[2] % term::kColumns);
    s.right = int16_t(s.left + data[3] % (term::kColumns - s.left));
    s.attribute = data[4];

    const uint16_t seg = term::scr_video_segment();
    auto pattern = [](uint32_t i) { return uint16_t(0xA000 ^ (i * 2654435761u >> 16)); };
    // The whole 32 KiB of colour text memory: the screen and what lies past it.
    constexpr uint32_t kCells = 0x4000;
    for (uint32_t i = 0; i < kCells; ++i) mem.poke16(pc::FarPtr{seg, uint16_t(i * 2)}, pattern(i));

    term::term_enter(s, nullptr);
    Receiver r(kind);
    r.feed(std::span<const uint8_t>(data + 5, size - 5));

    auto inside = [&](int row, int col) {
        return row >= s.top && row <= s.bottom && col >= s.left && col <= s.right;
    };
    for (uint32_t i = 0; i < kCells; ++i) {
        int row = int(i / term::kColumns), col = int(i % term::kColumns);
        if (row < rows && inside(row, col)) continue;
        if (mem.peek16(pc::FarPtr{seg, uint16_t(i * 2)}) != pattern(i))
            return "cell " + std::to_string(row) + "," + std::to_string(col) +
                   " outside the window changed";
    }
    if (!inside(s.row, s.col))
        return "cursor " + std::to_string(s.row) + "," + std::to_string(s.col) + " left the window";
    Cursor c = bios_cursor();
    if (c != Cursor{s.row, s.col})
        return "BIOS cursor " + std::to_string(c.row) + "," + std::to_string(c.col) +
               " differs from " + std::to_string(s.row) + "," + std::to_string(s.col);
    return {};
}

}  // namespace testsupport
