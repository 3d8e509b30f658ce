/*
 * Draws on the text screen in two ways: cells are poked straight into video memory, while the
 * cursor, scrolling, modes and fonts go through the BIOS by way of video(). The direct writers
 * share a cached video segment, looked up on first use for the current machine. The relative
 * cursor moves keep no position of their own: they read the BIOS cursor, check the target and set
 * it again.
 */
#include "term/screen.h"

#include "pc/bda.h"
#include "pc/machine.h"

namespace term {

namespace {

constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kMonochromeMode = 7;

// The video segment as found on the first direct write of this machine's
// run; later mode changes do not refresh it.
struct SegmentCache {
    const pc::Machine* machine = nullptr;
    uint16_t segment = 0;
};
SegmentCache g_segment;

pc::Regs video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::machine().cpu().int86(kVideoInt, r);
    return r;
}

uint16_t cached_segment(const pc::Machine& m) {
    // The cache holds only for the same machine object; another machine, or a segment still 0,
    // leads to a new lookup.
    if (g_segment.machine == &m && g_segment.segment != 0) return g_segment.segment;
    return scr_video_segment();
}

// Byte offset of a cell in the video segment, or -1 off the screen.
int32_t cell_offset(int16_t row, int16_t col) {
    // The check is on the offset, not on the column: row 0, column 80 gives 160, which is the
    // first cell of row 1.
    int32_t off = int32_t(row) * kRowBytes + int32_t(col) * 2;
    if (off < 0 || off >= int32_t(scr_rows()) * kRowBytes) return -1;
    return off;
}

uint16_t cell_word(uint8_t ch, uint8_t attr) {
    // The character is the low byte and the attribute the high one: 'A' with attribute 07h gives
    // 0741h.
    return uint16_t(ch | (attr << 8));
}

}  // namespace

int16_t scr_get_col() {
    return video(0x0300).dl();
}

int16_t scr_get_row() {
    return video(0x0300).dh();
}

void scr_set_cursor(int16_t row, int16_t col) {
    video(0x0200, 0, 0, uint16_t((uint8_t(row) << 8) | uint8_t(col)));
}

void scr_cursor_visible(int16_t flag) {
    if (flag == 0) {
        // Bit 5 of the start line in CH turns the cursor off.
        video(0x0100, 0, 0x200F);
        return;
    }
    bool mono = video(0x0F00).al() == kMonochromeMode;
    video(0x0100, 0, mono ? 0x0B0C : 0x0607);
}

// Each direct call stores the segment anew, so calling this after a mode change refreshes the
// cache.
uint16_t scr_video_segment() {
    pc::Machine& m = pc::machine();
    uint16_t seg = m.memory().peek8(pc::bda::kVideoMode) == kMonochromeMode ? 0xB000 : 0xB800;
    g_segment = {&m, seg};
    return seg;
}

namespace {
int16_t rows_of(const pc::Memory& mem) {
    // The BIOS keeps the row count less one, so 24 means 25 rows; a count outside 25 to 50 is
    // taken as 25.
    int rows = mem.peek8(pc::bda::kVideoRows) + 1;
    return int16_t(rows < 25 || rows > 50 ? 25 : rows);
}
}  // namespace

int16_t scr_rows() {
    return rows_of(pc::machine().memory());
}

ScreenRef scr_screen() {
    pc::Machine& m = pc::machine();
    return {m.memory(), cached_segment(m), rows_of(m.memory())};
}

pc::FarPtr scr_cell_address(int16_t row, int16_t col) {
    return {cached_segment(pc::machine()), uint16_t(row * kRowBytes + col * 2)};
}

void scr_store_cell(int16_t row, int16_t col, uint8_t ch, uint8_t attr) {
    pc::Machine& m = pc::machine();
    int32_t off = cell_offset(row, col);
    if (off < 0) return;
    m.memory().poke16(pc::FarPtr{cached_segment(m), uint16_t(off)}, cell_word(ch, attr));
}

void scr_put_cell(int16_t row, int16_t col, uint8_t ch, uint8_t attr) {
    scr_store_cell(row, col, ch, attr);
    scr_set_cursor(row, int16_t(col + 1));
}

int16_t scr_put_string(int16_t row, int16_t col, const char* text, uint8_t attr) {
    pc::Machine& m = pc::machine();
    uint16_t seg = cached_segment(m);
    int32_t off = int32_t(row) * kRowBytes + int32_t(col) * 2;
    int32_t limit = int32_t(scr_rows()) * kRowBytes;
    int16_t count = 0;
    for (const char* p = text; *p != '\0' && count < INT16_MAX; ++p, off += 2) {
        // Text that starts before the first cell may still reach the screen as the offset grows,
        // so those characters are skipped; past the limit no later one can, so the loop ends.
        if (off < 0) continue;
        if (off >= limit) break;
        m.memory().poke16(pc::FarPtr{seg, uint16_t(off)}, cell_word(uint8_t(*p), attr));
        ++count;
    }
    scr_set_cursor(row, int16_t(col + count));
    return count;
}

void scr_scroll(uint16_t direction, int16_t top, int16_t left, int16_t bottom, int16_t right,
                int16_t lines, uint8_t attr) {
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > scr_rows() - 1) bottom = int16_t(scr_rows() - 1);
    if (right > kColumns - 1) right = kColumns - 1;
    // After the cut, a rectangle wholly off the screen has its edges crossed and is dropped: rows
    // 30 to 40 of 25 become 30 to 24.
    if (top > bottom || left > right || lines < 0) return;
    // A scroll by the whole height or more is a clear, and AL has 8 bits.
    if (lines > bottom - top) lines = 0;
    // Three lines up give AX 0603h, three down 0703h; a count of 0 makes the BIOS blank the whole
    // rectangle with the attribute in BH.
    uint16_t ax = uint16_t(((direction & 1) ? 0x0700 : 0x0600) | uint8_t(lines));
    video(ax, uint16_t(attr << 8), uint16_t((top << 8) | left), uint16_t((bottom << 8) | right));
}

void scr_clear_to_col(uint8_t attr, int16_t last_col) {
    pc::Regs r = video(0x0300);
    // A last_col left of the cursor makes an empty rectangle, so nothing is cleared.
    scr_scroll(SCROLL_UP, r.dh(), r.dl(), r.dh(), last_col, 0, attr);
}

int16_t scr_cursor_up(int16_t n) {
    pc::Regs r = video(0x0300);
    int row = r.dh() - n;
    if (row < 0) return r.dh();
    scr_set_cursor(int16_t(row), r.dl());
    return int16_t(row);
}

int16_t scr_cursor_down(int16_t n) {
    pc::Regs r = video(0x0300);
    int row = r.dh() + n;
    if (row > scr_last_row()) return r.dh();
    scr_set_cursor(int16_t(row), r.dl());
    return int16_t(row);
}

int16_t scr_cursor_left(int16_t n) {
    pc::Regs r = video(0x0300);
    int col = r.dl() - n;
    if (col < 0) return r.dl();
    scr_set_cursor(r.dh(), int16_t(col));
    return int16_t(col);
}

int16_t scr_cursor_right(int16_t n) {
    pc::Regs r = video(0x0300);
    int col = r.dl() + n;
    if (col >= kColumns) return r.dl();
    scr_set_cursor(r.dh(), int16_t(col));
    return int16_t(col);
}

int16_t scr_adapter_type() {
    // VGA is tested first because its BIOS answers the EGA call below as well. A BIOS without that
    // EGA call leaves BL at 10h.
    if (video(0x1A00).al() == 0x1A) return ADAPTER_VGA;
    if (video(0x1200, 0x0010).bl() != 0x10) return ADAPTER_EGA;
    return ADAPTER_OTHER;
}

int16_t scr_last_row() {
    // Function 1130h belongs to EGA and VGA BIOSes, so other adapters get the fixed last row of
    // 25.
    if (scr_adapter_type() == ADAPTER_OTHER) return 24;
    return video(0x1130, 0x0000).dl();
}

uint16_t scr_set_mode(uint16_t mode) {
    uint8_t before = video(0x0F00).al();
    // The cast keeps AH at 0, the set-mode function. Passing FFh only asks for the current mode.
    if (uint8_t(mode) != 0xFF) video(uint16_t(uint8_t(mode)));
    return before;
}

bool scr_set_font(int16_t n) {
    if (n == 0) {
        scr_adapter_type();
        video(0x1112, 0x0000);
    } else if (n == 1) {
        video(0x1111, 0x0000);
    } else {
        video(0x1114, 0x0000);
    }
    return true;
}

void scr_beep() {
    // Teletype output of character 07h sounds the bell and shows nothing.
    video(0x0E07, 0x0000);
}

}  // namespace term
