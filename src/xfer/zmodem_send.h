// ZMODEM send: every file that matches the wildcard specification in
// r.file_name, in one session.
#pragma once

#include <cstdint>

#include "xfer/record.h"

namespace xfer {

// Streams each file as the receiver allows: without a pause when it takes
// data while it writes, in windows of its buffer size when it names one,
// and subpacket by subpacket when it can do neither. A ZRPOS takes the file
// back to the position asked for. A specification that matches nothing
// gives PXCUNABLETOOPENFILE with nothing sent; a file that cannot be read
// is passed over and makes the result PXCUNABLETOOPENFILE, one that the
// receiver skips makes it PXCREMOTEABORT, once the other files are sent.
int16_t zmodem_send(TransferRecord& r);
// The same, asking the receiver for crash recovery: a file it holds in
// part is sent on from its length.
int16_t zmodem_send_resume(TransferRecord& r);

}  // namespace xfer
