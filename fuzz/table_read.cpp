// Arbitrary bytes as a table file: refused or read whole, and a write
// touches only its field.
#include <cstdio>
#include <cstdlib>

#include "support/table_fuzz.h"

namespace {
testsupport::TableFuzz* g_fuzz = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fuzz = new testsupport::TableFuzz;
    // The work directory goes when the run ends.
    std::atexit([] { delete g_fuzz; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = g_fuzz->run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "table reader: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
