// ZMODEM receive: files until the sender ends the session, each stored
// under the last component of the name it gives, in the current directory.
#pragma once

#include <cstdint>

#include "xfer/record.h"

namespace xfer {

// A name that exists is never overwritten: when the sender asks for crash
// recovery and a shorter plain file is there, the transfer resumes at its
// length (a file of the full length counts as received); otherwise the
// file is skipped. Refused and skipped files make the result
// PXCUNABLETOOPENFILE once the session is over; the other files stay
// complete. Carrier watch, Ctrl-X and the retry count work as in the other
// engines; the retry count is the number of failures in a row without
// progress that end the transfer.
int16_t zmodem_receive(TransferRecord& r);

}  // namespace xfer
