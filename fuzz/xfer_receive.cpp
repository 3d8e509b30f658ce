// Arbitrary line bytes into the transfer receivers, single-file and batch
// (or those FUZZ_RECEIVERS names): no crash, no file outside the work
// directory, no memory kept.
#include <cstdio>
#include <cstdlib>

#include "support/receiver_fuzz.h"

#ifndef FUZZ_RECEIVERS
#define FUZZ_RECEIVERS kXmodemReceivers
#endif

namespace {
pc::Machine* g_machine = nullptr;
testsupport::ReceiverFuzz* g_fuzz = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::MachineConfig config;
    config.stepped = true;
    g_machine = new pc::Machine(config);
    g_machine->boot();
    g_fuzz = new testsupport::ReceiverFuzz(testsupport::FUZZ_RECEIVERS);
    // The work directory goes when the run ends.
    std::atexit([] { delete g_fuzz; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string fault = g_fuzz->run(*g_machine, data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "receivers: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
