// The library's result codes and their texts.
#pragma once

#include <cstdint>
#include <span>

namespace codes {

enum ResultCode : int16_t {
    PXCSUCCESSFUL = 0,
    PXCINVALIDPARAMETER = -500,
    PXCQUEUEISFULL = -499,
    PXCQUEUEISEMPTY = -498,
    PXCINVALIDPORT = -497,
    PXCNOUARTPRESENT = -496,
    PXCNOINTAVAILABLE = -495,
    PXCNOINTSPECIFIED = -494,
    PXCNOMEMORY = -493,
    PXCTIMEDOUT = -492,
    PXCABORT = -491,
    PXCNOTFOUND = -490,
    PXCNOCARRIER = -489,
    PXCUNABLETOOPENFILE = -488,
    PXCBADBLOCKCHECK = -487,
    PXCNOREMOTERESPONSE = -486,
    PXCLOCALABORT = -485,
    PXCREMOTEABORT = -484,
    PXCBADBLOCKNUMBER = -483,
    PXCBLOCKFRAMINGERROR = -482,
    PXCRECEIVEQUEUETOOSMALL = -481,
    PXCEOTDETECTED = -480,
    PXCMAXLENGTHREACHED = -479,
    PXCTERMINATORREACHED = -478,
    PXCQUEUEWENTEMPTY = -477,
    PXCFEATURENOTAVAILABLE = -476,
    PXCUNDEFINEDERROR = -1,
};

struct ResultCodeEntry {
    int16_t value;
    const char* name;
};

// The 27 codes in table order, which is also the search order of error_name.
std::span<const ResultCodeEntry> result_codes();

// The code's name; "PXCUNDEFINEDERROR" for any value not in the table.
const char* error_name(int16_t code);

}  // namespace codes
