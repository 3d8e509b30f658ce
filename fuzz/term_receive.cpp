// Arbitrary bytes from the line into one emulator: the first five bytes
// choose the window and the attribute, the rest is what the host sends.
// Nothing outside the window may change, and the cursor must stay in it.
#include <cstdio>
#include <cstdlib>

#include "support/emulator_harness.h"

namespace {
pc::Machine* g_machine = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::MachineConfig config;
    config.stepped = true;
    g_machine = new pc::Machine(config);
    g_machine->boot();
    term::scr_set_mode(3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = testsupport::run_confined(testsupport::Emulator::FUZZ_EMULATOR, data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n",
                     testsupport::emulator_name(testsupport::Emulator::FUZZ_EMULATOR),
                     fault.c_str());
        std::abort();
    }
    return 0;
}
