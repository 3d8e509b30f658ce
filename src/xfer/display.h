// The transfer status displays: a 15-row box with labelled values and a bar
// graph, or the same on one screen row. Both save what they cover in their
// first call and put it back in their last.
#pragma once

#include <cstdint>

#include "xfer/record.h"

namespace xfer {

int status_box(TransferRecord& r);
int status_line(TransferRecord& r);

// The block-character frame with its inside cleared and, when separator is
// not 0, a line across at that row offset.
void draw_box(int top, int left, int bottom, int right, uint8_t frame_attr, uint8_t fill_attr,
              int separator);
// Copies the character-and-attribute words of a rectangle, row by row, into
// the buffer, and back.
void scr_save_rect(uint16_t* buffer, int top, int left, int bottom, int right);
void scr_restore_rect(const uint16_t* buffer, int top, int left, int bottom, int right);

// The text the displays show for a result code: its name without "PXC".
const char* message_text(int16_t code);

}  // namespace xfer
