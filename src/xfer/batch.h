// YMODEM and YMODEM-G batch: a header block (block 0) with name and size
// before each file, an empty header after the last.
#pragma once

#include <string>

#include "xfer/record.h"

namespace xfer {

// Send every file that matches the wildcard specification in r.file_name.
int16_t ymodem_batch_send(TransferRecord& r);
int16_t ymodem_g_batch_send(TransferRecord& r);
// Receive files until the empty header, each under the last component of
// the name its header gives, in the current directory.
int16_t ymodem_batch_receive(TransferRecord& r);
int16_t ymodem_g_batch_receive(TransferRecord& r);

// The name a received header may be stored under: its last component, or
// empty when that is empty, "." or "..", or holds control characters.
std::string batch_safe_name(const char* header_name);

}  // namespace xfer
