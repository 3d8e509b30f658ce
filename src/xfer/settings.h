// The transfer defaults: one block of settings for the whole program that
// every transfer call copies into its record.
#pragma once

#include <cstdint>

#include "runtime/args.h"
#include "runtime/value.h"
#include "xfer/record.h"

namespace xfer {

struct TransferDefaults {
    uint16_t retries = 10;
    uint16_t options = 0;  // OPT_CARRIER_WATCH, OPT_NO_KEY_ABORT
    DisplayFn display;     // the box display unless changed
    uint16_t frame_attr = 15;
    uint16_t text_attr = 15;
    uint16_t graph_attr = 15;
    uint16_t row = 8;
    uint16_t column = 39;
};

TransferDefaults& transfer_defaults();
// Back to the values the program starts with.
void reset_transfer_defaults();

// Copies the defaults into a record, as every protocol call does after
// set-up. A retry count of 0 would make no attempt at any block; it counts
// as 1.
void apply_transfer_defaults(TransferRecord& r);

// PXSETTRANS (index [, value]): the setting's value before the call; with a
// value, sets it. NIL for an unknown index.
runtime::Value set_trans(runtime::Args& a);

}  // namespace xfer
