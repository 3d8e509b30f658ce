/*
 * Draws the progress of a transfer on the text screen from the fields of a TransferRecord, as a
 * box or as one row. The record's phase steers each call: the start phase saves the covered cells
 * and draws the fixed parts, later calls write the changing values over them, and the finished
 * phase shows the outcome. r.screen_save is the state kept between calls; while it is null, calls
 * outside the start phase do nothing. For a single file the finishing call waits, restores the
 * screen and frees the buffer, while a batch keeps its display up for the next file.
 */
#include "xfer/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "term/screen.h"
#include "term/state.h"

namespace xfer {

namespace {

constexpr uint8_t kFull = 0xDB;
constexpr uint8_t kUpperHalf = 0xDF;
constexpr uint8_t kLowerHalf = 0xDC;
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;
constexpr uint8_t kShade = 0xB0;
constexpr uint8_t kBlink = 0x80;

constexpr int kBoxRows = 15;
constexpr int kBoxCols = 41;
constexpr int kLabelCol = 2;
constexpr int kValueCol = 22;
// The right frame stands at column 40, so a value has 39 - 22 + 1 = 18 columns.
constexpr int kValueEnd = 39;
constexpr int kValueWidth = kValueEnd - kValueCol + 1;

// Line display columns.
constexpr int kLineName = 1;
constexpr int kLineNameWidth = 12;
constexpr int kLineBytes = 15;
constexpr int kLineBlocks = 25;
constexpr int kLineGraph = 35;
constexpr int kLinePercent = 46;
constexpr int kLineMessage = 54;
constexpr int kLineSeparators[] = {13, 23, 33, 52};

// Indexed by r.protocol, so the order must follow the protocol numbers. protocol_name gives an
// empty text for a number past the end.
constexpr const char* kProtocolNames[] = {"XMODEM",    "YMODEM",      "YMODEM BATCH", "ASCII",
                                          "1K-XMODEM", "1K-XMODEM-G", "YMODEM-G",     "ZMODEM"};

// Label i goes to box row 1 + i, and status_box writes its values at fixed row offsets, so a label
// added or moved here needs those offsets changed too. The 13 labels and two frame rows make up
// kBoxRows.
constexpr const char* kBoxLabels[] = {
    "          PROTOCOL:",
    "         FILE NAME:",
    "         FILE SIZE:",
    "       BLOCK CHECK:",
    "TRANSFER DIRECTION:",
    " BYTES TRANSFERRED:",
    "BLOCKS TRANSFERRED:",
    "    BLOCKS IN FILE:",
    "      LAST MESSAGE:",
    "        % COMPLETE:",
    "  GRAPH % COMPLETE:",
    "",
    "   Press Ctrl-X to CANCEL Transfer",
};

void put(int row, int col, const std::string& text, uint16_t attr) {
    term::scr_put_string(int16_t(row), int16_t(col), text.c_str(), uint8_t(attr));
}

// Scrolling a window by 0 lines is the BIOS way to blank it; here the window is a single row.
void clear(int row, int left, int right, uint16_t attr) {
    term::scr_scroll(term::SCROLL_UP, int16_t(row), int16_t(left), int16_t(row), int16_t(right), 0,
                     uint8_t(attr));
}

void cells(int row, int col, int n, uint8_t ch, uint16_t attr) {
    for (int i = 0; i < n; ++i)
        term::scr_put_cell(int16_t(row), int16_t(col + i), ch, uint8_t(attr));
}

std::string number(uint32_t v) {
    return std::to_string(v);
}

// The part of the name after its last directory separator.
std::string shown_name(const TransferRecord& r, size_t width) {
    std::string name = r.file_name ? r.file_name : "";
    // The colon counts as a separator, so "C:A.TXT" is shown as "A.TXT". A name ending in a
    // separator is shown as empty.
    size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    // Host names can be long; the value field ends at the box's edge.
    if (name.size() > width) name.resize(width);
    return name;
}

const char* protocol_name(uint16_t protocol) {
    return protocol < std::size(kProtocolNames) ? kProtocolNames[protocol] : "";
}

bool is_single_receive(const TransferRecord& r) {
    return r.direction == DIR_RECEIVE && !is_batch(r.protocol);
}

// Tenths done, or 0 when no percentage is shown: a single-file receive does
// not know the size it gets.
int tenths_done(const TransferRecord& r, uint32_t b) {
    if (r.direction != DIR_SEND && !is_batch(r.protocol)) return 0;
    if (r.blocks_total < r.block) return 0;
    // A tenth of the size rounded up to whole blocks. With 3000 bytes and b = 1024 that is (3000 -
    // 952 + 1024) / 10 = 307, so block 2 gives 2048 / 307 = 6 tenths. The product below is 64-bit
    // because block times b can pass 32 bits in a large file.
    uint32_t unit = (r.file_size - r.file_size % b + b) / 10;
    int tenths = int(std::min<uint64_t>(uint64_t(r.block) * b / unit, 10));
    // A size that is an exact multiple of b still has one block added above: 2048 bytes in two
    // blocks of 1024 would end at 2048 / 307 = 6 tenths. Equality with the total makes it full.
    if (r.block == r.blocks_total) tenths = 10;
    return tenths;
}

void show_percentage(const TransferRecord& r, uint32_t b, int percent_row, int percent_col,
                     int graph_row, int graph_col) {
    int tenths = tenths_done(r, b);
    // On 0 nothing is written, so an earlier percentage and graph stay on the screen.
    if (tenths <= 0) return;
    put(percent_row, percent_col, number(uint32_t(tenths * 10)) + " %", r.text_attr);
    cells(graph_row, graph_col, tenths, kFull, r.text_attr);
}

// The fill of the graph at the end of a single-file receive, which showed no
// percentage while it ran.
void animate(const TransferRecord& r, int row, int percent_col, int graph_row, int graph_col) {
    for (int i = 1; i <= 10; ++i) {
        put(row, percent_col, number(uint32_t(i * 10)) + " %", r.text_attr);
        term::scr_put_cell(int16_t(graph_row), int16_t(graph_col + i - 1), kFull,
                           uint8_t(r.text_attr));
        modem::tick_delay(2);
    }
}

// Four changes of the DOS seconds, or a key, which is thrown away.
void final_pause() {
    int last = modem::dos_seconds();
    // The first change may come at once, so the pause lasts between three and four seconds. Values
    // are only compared for being different, which makes the step from 59 to 0 count like any
    // other.
    int changes = 0;
    while (changes < 4) {
        if (term::kbd_service(1) != 0) {
            term::kbd_service(0);
            return;
        }
        int now = modem::dos_seconds();
        if (now != last) {
            last = now;
            ++changes;
        } else {
            pc::machine().cpu().idle();
        }
    }
}

// The rectangle must be the one that was saved, since the buffer holds no dimensions. Clearing the
// pointer marks the display as down, so a later start phase saves the screen afresh.
void release(TransferRecord& r, int top, int left, int bottom, int right) {
    scr_restore_rect(static_cast<uint16_t*>(r.screen_save), top, left, bottom, right);
    runtime::mem_free(r.screen_save);
    r.screen_save = nullptr;
}

}  // namespace

const char* message_text(int16_t code) {
    // The result points into the string from error_name and is not a copy, so it lives as long as
    // that string. The name must have at least three characters.
    return codes::error_name(code) + 3;
}

// The buffer must hold one 16-bit word per cell, both edges included.
void scr_save_rect(uint16_t* buffer, int top, int left, int bottom, int right) {
    pc::Memory& mem = pc::machine().memory();
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            *buffer++ = mem.peek16(term::scr_cell_address(int16_t(row), int16_t(col)));
}

void scr_restore_rect(const uint16_t* buffer, int top, int left, int bottom, int right) {
    pc::Memory& mem = pc::machine().memory();
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            mem.poke16(term::scr_cell_address(int16_t(row), int16_t(col)), *buffer++);
}

void draw_box(int top, int left, int bottom, int right, uint8_t frame_attr, uint8_t fill_attr,
              int separator) {
    for (int row : {top, bottom})
        for (int col : {left, right})
            term::scr_put_cell(int16_t(row), int16_t(col), kFull, frame_attr);
    cells(top, left + 1, right - left - 1, kUpperHalf, frame_attr);
    cells(bottom, left + 1, right - left - 1, kLowerHalf, frame_attr);
    for (int row = top + 1; row < bottom; ++row) {
        term::scr_put_cell(int16_t(row), int16_t(left), kFull, frame_attr);
        term::scr_put_cell(int16_t(row), int16_t(right), kFull, frame_attr);
    }
    // This has to come before the separator, which lies inside the cleared area.
    term::scr_scroll(term::SCROLL_UP, int16_t(top + 1), int16_t(left + 1), int16_t(bottom - 1),
                     int16_t(right - 1), 0, fill_attr);
    // The line runs from left + 2 to right - 2, one cell clear of the frame on each side.
    if (separator) cells(top + separator, left + 2, right - left - 3, kHorizontal, frame_attr);
}

int status_box(TransferRecord& r) {
    const int R = r.row, C = r.column;
    const int V = C + kValueCol;
    // The start of a later file in a batch finds the buffer in place and skips this. Saving again
    // would store the box itself as the screen to restore.
    if (r.phase == PHASE_START && !r.screen_save) {
        r.screen_save = runtime::mem_alloc(uint16_t(kBoxRows * kBoxCols * 2));
        // Without memory the transfer goes on with no display: the test below makes the later
        // calls return at once, until another start phase tries again.
        if (!r.screen_save) return 1;
        scr_save_rect(static_cast<uint16_t*>(r.screen_save), R, C, R + kBoxRows - 1,
                      C + kBoxCols - 1);
        draw_box(R, C, R + kBoxRows - 1, C + kBoxCols - 1, uint8_t(r.frame_attr),
                 uint8_t(r.frame_attr), 0);
    }
    if (!r.screen_save) return 1;

    if (r.phase == PHASE_START) {
        // Clears the values of the previous file in a batch, which could be longer than the new
        // ones. It also blanks the protocol row, where the last outcome stands.
        term::scr_scroll(term::SCROLL_UP, int16_t(R + 1), int16_t(V), int16_t(R + 11),
                         int16_t(C + kValueEnd), 0, uint8_t(r.frame_attr));
        for (size_t i = 0; i < std::size(kBoxLabels); ++i)
            put(R + 1 + int(i), C + kLabelCol, kBoxLabels[i], r.text_attr);
        put(R + 1, V, protocol_name(r.protocol), r.text_attr);
        put(R + 2, V, shown_name(r, kValueWidth), r.text_attr);
        put(R + 3, V, number(r.file_size), r.text_attr);
        put(R + 5, V, r.direction == DIR_SEND ? "Sending" : "Receiving", r.text_attr);
        put(R + 8, V, number(r.blocks_total), r.text_attr);
        put(R + 9, V, "NONE", r.text_attr);
        put(R + 10, V, "0 %", r.text_attr);
        cells(R + 11, V, 10, kShade, r.graph_attr);
    }

    if (r.block != 0) {
        // The texts are all eight characters wide so that each covers the one before it. A check
        // value of 2 or more shows blanks.
        static constexpr const char* kChecks[] = {"CRC     ", "CHECKSUM", "        "};
        put(R + 4, V, kChecks[std::min<uint16_t>(r.check, 2)], r.text_attr);
    }
    // These counts are written without clearing first, which relies on them not losing digits
    // within one file.
    put(R + 6, V, number(r.bytes_done), r.text_attr);
    put(R + 7, V, number(r.blocks_done), r.text_attr);
    // Code 0 leaves the previous message standing. The row is cleared first because the names
    // differ in length.
    if (r.last_message != 0) {
        clear(R + 9, V, C + kValueEnd, r.frame_attr);
        put(R + 9, V, message_text(r.last_message), r.text_attr);
    }
    show_percentage(r, r.block_size, R + 10, V, R + 11, V);

    if (r.phase == PHASE_FINISHED) {
        const char* final_text = "Transfer Error";
        if (r.last_message == 0) {
            // A single-file receive has shown no percentage until now, as tenths_done gives 0 for
            // it, so its graph is filled here, and only on success.
            if (is_single_receive(r)) {
                clear(R + 10, V, C + kValueEnd, r.frame_attr);
                animate(r, R + 10, V, R + 11, V);
            }
            final_text = "Transfer Complete";
        }
        // Replaces the protocol name without clearing: even "Transfer Error", at 14 characters,
        // covers the longest name, "YMODEM BATCH", at 12. The box's message row still tells which
        // error it was.
        put(R + 1, V, final_text, uint16_t(r.text_attr | kBlink));
        if (!is_batch(r.protocol)) {
            // The call blocks here so that the outcome can be read before the old screen comes
            // back.
            final_pause();
            release(r, R, C, R + kBoxRows - 1, C + kBoxCols - 1);
        }
    }
    return 1;
}

// Follows the same life cycle as status_box, but saves a single row over the full screen width and
// ignores r.column.
int status_line(TransferRecord& r) {
    const int R = r.row;
    constexpr int kLast = term::kColumns - 1;
    if (r.phase == PHASE_START && !r.screen_save) {
        r.screen_save = runtime::mem_alloc(uint16_t(term::kColumns * 2));
        if (!r.screen_save) return 1;
        scr_save_rect(static_cast<uint16_t*>(r.screen_save), R, 0, R, kLast);
    }
    if (!r.screen_save) return 1;

    if (r.phase == PHASE_START) {
        // Blanks the whole row, so in a batch the counts, percentage and outcome of the previous
        // file go before the new name is drawn.
        clear(R, 0, kLast, r.frame_attr);
        for (int col : kLineSeparators)
            term::scr_put_cell(int16_t(R), int16_t(col), kVertical, uint8_t(r.frame_attr));
        put(R, kLineName, shown_name(r, kLineNameWidth), r.text_attr);
        cells(R, kLineGraph, 10, kShade, r.graph_attr);
    }
    if (r.block != 0) {
        put(R, kLineBytes, number(r.bytes_done), r.text_attr);
        put(R, kLineBlocks, number(r.blocks_done), r.text_attr);
    }
    if (r.last_message != 0) {
        clear(R, kLineMessage, kLast, r.frame_attr);
        put(R, kLineMessage, message_text(r.last_message), r.text_attr);
    }
    show_percentage(r, r.protocol == PROTO_XMODEM ? kSmallBlock : kLargeBlock, R, kLinePercent, R,
                    kLineGraph);

    if (r.phase == PHASE_FINISHED) {
        // The outcome shares its column with the last message and may be shorter, so the message
        // just drawn above is wiped. Unlike the box, the row ends with no error name.
        clear(R, kLineMessage, kLast, r.frame_attr);
        const char* final_text = "Transfer Error";
        if (r.last_message == 0) {
            if (is_single_receive(r)) animate(r, R, kLinePercent, R, kLineGraph);
            final_text = "Transfer Complete";
        }
        put(R, kLineMessage, final_text, uint16_t(r.text_attr | kBlink));
        if (!is_batch(r.protocol)) {
            final_pause();
            release(r, R, 0, R, kLast);
        }
    }
    return 1;
}

}  // namespace xfer
