// The display adapter and its video BIOS (interrupt 10h).
//
// Text modes only: 3 (80x25 colour, video memory at B800h) and 7 (80x25
// monochrome, B000h), with 2 as the grey-scale twin of 3. The adapter kind of
// the machine decides what can be shown: an MDA only mode 7, a CGA only the
// colour modes with 25 rows, an EGA 25 or 43 rows (8x14 and 8x8 fonts), a VGA
// 25, 28 or 50 rows (8x16, 8x14 and 8x8 fonts). The EGA and VGA services
// (fonts 11h, EGA information 12h, display combination 1Ah) answer only on
// the adapters that have them, so a program can detect the adapter as it
// would on hardware.
//
// The BIOS keeps its bookkeeping in the BIOS data area as usual; what the
// adapter actually shows (mode, rows, hardware cursor) is kept here as the
// programmed CRTC state, which the user's display reads from another thread;
// every change of it raises the memory's screen signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "pc/config.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace pc {

class Machine;

// What the adapter is showing right now.
struct VideoView {
    uint8_t mode = 3;
    bool mono = false;  // mode 7: monochrome attributes
    uint16_t segment = 0xB800;
    int rows = 25;
    int cols = 80;
    int cursor_row = 0;
    int cursor_col = 0;
    // Cursor scan lines as programs give them (service 01h), in the units of
    // an 8-line colour cell or a 14-line monochrome cell.
    uint8_t cursor_start = 6;
    uint8_t cursor_end = 7;
    bool blink = true;  // attribute bit 7 blinks rather than brightening the background

    uint32_t base() const { return uint32_t(segment) << 4; }
    // Scan lines per character cell in the units of cursor_start/cursor_end.
    int cursor_cell() const { return mono ? 14 : 8; }
    bool cursor_hidden() const {
        return (cursor_start & 0x20) != 0 || (cursor_start & 0x1F) > (cursor_end & 0x1F);
    }
};

class Video {
  public:
    explicit Video(Machine& m);
    // Places int 10h and sets the adapter's start-up mode.
    void install();

    VideoView view() const;

    // The bell: the teletype service's BEL and the keyboard's full-buffer
    // beep. The user's display sounds one bell for each increase.
    void ring_bell();
    uint64_t bells() const { return bells_.load(std::memory_order_relaxed); }

    static constexpr uint16_t kColourSegment = 0xB800;
    static constexpr uint16_t kMonoSegment = 0xB000;

  private:
    void service(Regs& r);
    void set_mode(Regs& r);
    void set_cursor_shape(Regs& r);
    void set_cursor(Regs& r);
    void get_cursor(Regs& r);
    void scroll(Regs& r, bool down);
    void teletype(Regs& r);
    void get_mode(Regs& r);
    void character_generator(Regs& r);
    void alternate_select(Regs& r);
    void display_combination(Regs& r);

    // Changes what the adapter shows and tells the display.
    template <class Change>
    void show(Change change);
    bool has_mode(uint8_t mode) const;
    bool ega_class() const;
    // Scan lines on screen in text mode (EGA 350, VGA 400).
    int scan_lines() const;
    // Recomputes rows from a font height and writes the BIOS data bytes.
    void apply_font(int height);
    void write_cursor(uint8_t page, int row, int col);
    // Scrolls the rectangle up (or down) by `lines`, 0 clearing it.
    void scroll_window(int top, int left, int bottom, int right, int lines, uint8_t attr,
                       bool down);

    Machine& m_;
    Adapter adapter_;
    mutable std::mutex mutex_;
    VideoView crtc_;
    std::atomic<uint64_t> bells_{0};
};

}  // namespace pc
