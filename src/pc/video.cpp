/*
 * Answers interrupt 10h for the text-mode adapters, working on emulated memory and the BIOS data
 * area. Installing hooks the service and sets a start-up mode; after that, calls enter through
 * service(), which picks a handler by AH, and results go back in the caller's registers. State
 * lives in two places: the BIOS data area, which handlers read back, and crtc_, guarded by mutex_
 * for the display's thread. Handlers change crtc_ through show(), while text goes straight to
 * video memory.
 */
#include "pc/video.h"

#include <algorithm>

#include "pc/bda.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr int kCols = 80;
// A cell is a little-endian word with the character in the low byte, so this is a space (20h) with
// attribute 07h.
constexpr uint16_t kBlank = 0x0720;
// Where the adapter ROM's character tables sit, for service 1130h.
constexpr uint16_t kVideoRomSegment = 0xC000;
// The tables are packed by size: 256 glyphs of 14 bytes take 0xE00, which puts the 8x8 set at
// 0x2E00, and 0x3200 is 128 glyphs further on, the upper half of that set.
constexpr uint16_t kFont8x14 = 0x2000;
constexpr uint16_t kFont8x8 = 0x2E00;
constexpr uint16_t kFont8x8Top = 0x3200;
constexpr uint16_t kFont9x14 = 0x3600;
constexpr uint16_t kFont8x16 = 0x3800;
constexpr uint16_t kFont9x16 = 0x4800;
constexpr uint8_t kFontVector = 0x43;

// Display code of service 1A00h: a VGA with an analogue colour display.
constexpr uint8_t kDccVgaColour = 0x08;

FarPtr rom_font(int height) {
    return {kVideoRomSegment, height == 8 ? kFont8x8 : height == 14 ? kFont8x14 : kFont8x16};
}

// Rounds the bytes of one screen up to a multiple of 256: 25 rows take 4000 (0xFA0) and give
// 0x1000, 43 rows take 6880 (0x1AE0) and give 0x1B00.
uint16_t page_size(int rows) {
    return uint16_t(((rows * kCols * 2) + 0xFF) & ~0xFF);
}

}  // namespace

template <class Change>
void Video::show(Change change) {
    {
        // The lock ends before the signal is raised, so a display woken by it finds the new state
        // and need not wait for this thread. The mutex is not recursive: change must not call
        // view() or show().
        std::lock_guard lock(mutex_);
        change(crtc_);
    }
    m_.memory().screen_signal().raise();
}

Video::Video(Machine& m) : m_(m), adapter_(Adapter::Vga) {}

void Video::install() {
    adapter_ = m_.config().adapter;
    {
        std::lock_guard lock(mutex_);
        crtc_ = VideoView{};
    }
    bells_.store(0, std::memory_order_relaxed);
    m_.place_service(0x10, m_.rom_allocate(), [this](Regs& r) { service(r); });
    Regs r;
    r.ax = adapter_ == Adapter::Mda ? 0x0007 : 0x0003;
    set_mode(r);
}

void Video::ring_bell() {
    bells_.fetch_add(1, std::memory_order_relaxed);
    m_.memory().screen_signal().raise();
}

VideoView Video::view() const {
    std::lock_guard lock(mutex_);
    return crtc_;
}

bool Video::ega_class() const {
    return adapter_ == Adapter::Ega || adapter_ == Adapter::Vga;
}

int Video::scan_lines() const {
    return adapter_ == Adapter::Vga ? 400 : 350;
}

bool Video::has_mode(uint8_t mode) const {
    switch (adapter_) {
        case Adapter::Mda:
            return mode == 7;
        case Adapter::Cga:
            return mode == 2 || mode == 3;
        case Adapter::Ega:
        case Adapter::Vga:
            return mode == 2 || mode == 3 || mode == 7;
    }
    return false;
}

void Video::service(Regs& r) {
    switch (r.ah()) {
        case 0x00:
            set_mode(r);
            break;
        case 0x01:
            set_cursor_shape(r);
            break;
        case 0x02:
            set_cursor(r);
            break;
        case 0x03:
            get_cursor(r);
            break;
        case 0x06:
            scroll(r, false);
            break;
        case 0x07:
            scroll(r, true);
            break;
        case 0x0E:
            teletype(r);
            break;
        case 0x0F:
            get_mode(r);
            break;
        case 0x11:
            character_generator(r);
            break;
        case 0x12:
            alternate_select(r);
            break;
        case 0x1A:
            display_combination(r);
            break;
        default:
            break;  // services of graphics modes and later adapters
    }
}

void Video::set_mode(Regs& r) {
    // Bit 7 of AL asks to keep video memory and is no part of the mode number: 83h is mode 3
    // without clearing on an EGA or VGA, while the older adapters clear regardless.
    uint8_t mode = r.al() & 0x7F;
    // An adapter ignores a mode it cannot show.
    if (!has_mode(mode)) return;
    bool keep_memory = (r.al() & 0x80) && ega_class();
    bool mono = mode == 7;
    uint16_t segment = mono ? kMonoSegment : kColourSegment;
    int height = 8;
    if (adapter_ == Adapter::Mda || adapter_ == Adapter::Ega) height = 14;
    if (adapter_ == Adapter::Vga) height = 16;

    Memory& mem = m_.memory();
    if (!keep_memory) {
        uint32_t size = adapter_ == Adapter::Mda ? 0x1000 : 0x8000;
        for (uint32_t off = 0; off < size; off += 2)
            mem.poke16((uint32_t(segment) << 4) + off, kBlank);
    }
    uint16_t equipment = mem.peek16(bda::kEquipment);
    // Bits 4 and 5 of the equipment word give the initial display, 30h for monochrome and 20h for
    // 80-column colour; the other bits must survive.
    mem.poke16(bda::kEquipment, uint16_t((equipment & ~0x30) | (mono ? 0x30 : 0x20)));
    mem.poke8(bda::kVideoMode, mode);
    mem.poke16(bda::kVideoColumns, kCols);
    mem.poke16(bda::kVideoPageSize, page_size(25));
    mem.poke16(bda::kBase + 0x4E, 0);  // start of the active page
    for (int page = 0; page < 8; ++page) mem.poke16(bda::kCursorPos + page * 2, 0);
    uint8_t start = mono ? 0x0B : 0x06, end = mono ? 0x0C : 0x07;
    mem.poke16(bda::kCursorShape, uint16_t(start << 8 | end));
    mem.poke8(bda::kActivePage, 0);
    mem.poke16(bda::kCrtcBase, mono ? 0x3B4 : 0x3D4);
    if (ega_class()) {
        mem.poke8(bda::kVideoRows, 24);
        mem.poke16(bda::kCharHeight, uint16_t(height));
        mem.poke8(bda::kVideoCtl, uint8_t(0x60 | (keep_memory ? 0x80 : 0)));
        mem.poke8(bda::kVideoSwitches, mono ? 0x0B : 0x09);
        m_.cpu().set_vector(kFontVector, rom_font(height));
    }
    // The view changes last, so the display hears of the new mode only once video memory and the
    // BIOS data are ready for it.
    show([&](VideoView& v) {
        v.mode = mode;
        v.mono = mono;
        v.segment = segment;
        v.rows = 25;
        v.cols = kCols;
        v.cursor_row = v.cursor_col = 0;
        v.cursor_start = start;
        v.cursor_end = end;
        v.blink = true;
    });
}

void Video::set_cursor_shape(Regs& r) {
    m_.memory().poke16(bda::kCursorShape, r.cx);
    show([&](VideoView& v) {
        v.cursor_start = r.ch();
        v.cursor_end = r.cl();
    });
}

void Video::write_cursor(uint8_t page, int row, int col) {
    // The BIOS data area has eight cursor slots, and the mask keeps a larger page number from
    // writing past them. Row 5, column 10 is stored as 050Ah, without clipping to the screen.
    page &= 7;
    m_.memory().poke16(bda::kCursorPos + page * 2, uint16_t((row & 0xFF) << 8 | (col & 0xFF)));
    if (page != m_.memory().peek8(bda::kActivePage)) return;
    show([&](VideoView& v) {
        v.cursor_row = row & 0xFF;
        v.cursor_col = col & 0xFF;
    });
}

void Video::set_cursor(Regs& r) {
    write_cursor(r.bh(), r.dh(), r.dl());
}

void Video::get_cursor(Regs& r) {
    Memory& mem = m_.memory();
    r.dx = mem.peek16(bda::kCursorPos + (r.bh() & 7) * 2);
    r.cx = mem.peek16(bda::kCursorShape);
}

void Video::scroll_window(int top, int left, int bottom, int right, int lines, uint8_t attr,
                          bool down) {
    int rows, cols;
    uint32_t base;
    {
        std::lock_guard lock(mutex_);
        rows = crtc_.rows;
        cols = crtc_.cols;
        base = crtc_.base();
    }
    // Keep to the screen, whatever the caller asked for.
    bottom = std::min(bottom, rows - 1);
    right = std::min(right, cols - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // Zero lines, or more than the window holds, keeps no row and so blanks the whole window.
    if (lines == 0 || lines > height) lines = height;

    Memory& mem = m_.memory();
    auto cell = [&](int row, int col) { return base + uint32_t(row * cols + col) * 2; };
    uint16_t blank = uint16_t(attr << 8 | ' ');
    const size_t width = size_t(right - left + 1);
    if (width == size_t(cols)) {
        // Whole rows lie end to end: the kept ones move as one block.
        const size_t kept = size_t(height - lines) * width;
        const int first_kept = down ? top : top + lines;
        const int first_new = down ? top : bottom - lines + 1;
        // Scrolling 25 rows up by one moves 24 * 160 = 3840 bytes from row 1 to row 0, then fills
        // row 24. Column 0 is right here because a full-width window can only start there.
        mem.move(cell(down ? top + lines : top, 0), cell(first_kept, 0), kept * 2);
        mem.fill16(cell(first_new, 0), blank, size_t(lines) * width);
        return;
    }
    // The walk reads each source row before overwriting it: top row first when scrolling up,
    // bottom row first when scrolling down. With rows 5 to 9 going up by 2, rows 5, 6 and 7 take
    // 7, 8 and 9, and rows 8 and 9 are blanked.
    for (int i = 0; i < height; ++i) {
        int row = down ? bottom - i : top + i;
        int from = down ? row - lines : row + lines;
        bool copy = down ? from >= top : from <= bottom;
        if (copy) {
            mem.move(cell(row, left), cell(from, left), width * 2);
        } else {
            mem.fill16(cell(row, left), blank, width);
        }
    }
}

void Video::scroll(Regs& r, bool down) {
    scroll_window(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh(), down);
}

void Video::teletype(Regs& r) {
    Memory& mem = m_.memory();
    uint16_t pos = mem.peek16(bda::kCursorPos);
    int row = pos >> 8, col = pos & 0xFF;
    VideoView v = view();
    // The stored cursor can lie off the screen, through set_cursor() or after apply_font() reduced
    // the rows, so it is clamped before it addresses a cell.
    row = std::min(row, v.rows - 1);
    col = std::min(col, v.cols - 1);
    auto cell = [&](int rr, int cc) { return v.base() + uint32_t(rr * v.cols + cc) * 2; };
    bool new_line = false;
    switch (r.al()) {
        case 0x07:
            ring_bell();
            return;
        case 0x08:
            if (col > 0) --col;
            break;
        case 0x0A:
            new_line = true;
            break;
        case 0x0D:
            col = 0;
            break;
        default:
            // Text modes keep the cell's attribute.
            mem.poke8(cell(row, col), r.al());
            if (++col == v.cols) {
                col = 0;
                new_line = true;
            }
            break;
    }
    if (new_line) {
        if (row < v.rows - 1) {
            ++row;
        } else {
            // On the last row the text scrolls and the row stays. The new line's attribute comes
            // from the cell at the cursor, read before the scroll: after a character at row 24,
            // column 79, that is row 24, column 0.
            uint8_t attr = mem.peek8(cell(row, col) + 1);
            scroll_window(0, 0, v.rows - 1, v.cols - 1, 1, attr, false);
        }
    }
    write_cursor(0, row, col);
}

void Video::get_mode(Regs& r) {
    Memory& mem = m_.memory();
    r.set_al(mem.peek8(bda::kVideoMode));
    r.set_ah(uint8_t(mem.peek16(bda::kVideoColumns)));
    r.set_bh(mem.peek8(bda::kActivePage));
}

void Video::apply_font(int height) {
    // A partial row is dropped: 350 / 8 gives 43 rows and 400 / 14 gives 28. The text and the
    // stored cursor are left as they are.
    int rows = std::min(scan_lines() / height, 50);
    Memory& mem = m_.memory();
    mem.poke8(bda::kVideoRows, uint8_t(rows - 1));
    mem.poke16(bda::kCharHeight, uint16_t(height));
    mem.poke16(bda::kVideoPageSize, page_size(rows));
    m_.cpu().set_vector(kFontVector, rom_font(height));
    show([&](VideoView& v) { v.rows = rows; });
}

void Video::character_generator(Regs& r) {
    if (!ega_class()) return;
    uint8_t fn = r.al();
    if (fn == 0x30) {
        // BH from 2 to 7 indexes this table, so the order is part of the interface; 0 and 1 return
        // the current vectors 1Fh and 43h instead.
        static constexpr uint16_t kTables[] = {kFont8x14, kFont8x8,  kFont8x8Top,
                                               kFont9x14, kFont8x16, kFont9x16};
        Memory& mem = m_.memory();
        FarPtr at;
        if (r.bh() == 0) {
            at = m_.cpu().vector(0x1F);
        } else if (r.bh() == 1) {
            at = m_.cpu().vector(kFontVector);
        } else if (r.bh() <= 7) {
            at = FarPtr{kVideoRomSegment, kTables[r.bh() - 2]};
        }
        r.es = at.seg;
        r.bp = at.off;
        r.cx = mem.peek16(bda::kCharHeight);
        r.set_dl(mem.peek8(bda::kVideoRows));
        return;
    }
    // 0xh loads a ROM set into a block; 1xh also fits the rows to its height.
    // Only block 0 is shown.
    int height;
    switch (fn & 0x0F) {
        case 0x01:
            height = 14;
            break;
        case 0x02:
            height = 8;
            break;
        case 0x04:
            height = 16;
            break;
        default:
            return;
    }
    if (height == 16 && adapter_ != Adapter::Vga) return;  // the EGA has no 8x16 set
    // Loads that keep the row count, or that go to another block, end here with nothing altered.
    // Function 12h with BL 0 goes on and gives 50 rows on a VGA.
    if ((fn & 0xF0) != 0x10 || (r.bl() & 0x07) != 0) return;
    if (view().mono && adapter_ == Adapter::Ega) return;  // a monochrome EGA keeps 9x14
    apply_font(height);
}

void Video::alternate_select(Regs& r) {
    if (!ega_class() || r.bl() != 0x10) return;
    Memory& mem = m_.memory();
    r.set_bh(mem.peek16(bda::kCrtcBase) == 0x3B4 ? 1 : 0);
    r.set_bl(3);  // 256 KiB
    r.set_ch(0);
    r.set_cl(mem.peek8(bda::kVideoSwitches) & 0x0F);
}

void Video::display_combination(Regs& r) {
    if (adapter_ != Adapter::Vga || r.al() != 0x00) return;
    // AL = 1Ah tells the caller that the service exists; the other adapters leave AL as it was.
    r.set_al(0x1A);
    r.set_bl(kDccVgaColour);
    r.set_bh(0);
}

}  // namespace pc
