// The built-in modem's command parser against arbitrary terminal bytes.
#include <cstddef>
#include <cstdint>

#include "host/hayes_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::hayes::CommandParser parser;
    for (size_t i = 0; i < size; ++i) parser.feed(data[i]);
    return 0;
}
