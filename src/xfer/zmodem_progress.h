// What the ZMODEM engines tell the status display: the position in the file
// stands for the block counters that the displays show.
#pragma once

#include <cstdint>

#include "xfer/record.h"

namespace xfer {

// A file begins at `position` (not 0 when a transfer resumes).
void zmodem_show_start(TransferRecord& r, const char* name, uint32_t size, uint32_t position);
// The file has come to `position`; `message` is the latest event's code, 0
// while all goes well.
void zmodem_show_progress(TransferRecord& r, uint32_t position, int16_t message);
// The file is done; the display stays for the next one.
void zmodem_show_file_end(TransferRecord& r);
// The session is over: the display finishes as for a single file and
// removes itself. Gives the result back.
int16_t zmodem_show_end(TransferRecord& r, int16_t result);

}  // namespace xfer
