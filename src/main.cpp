// corvana: command line -> machine configuration -> boot -> the program.
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/general.h"
#include "app/program.h"
#include "host/display.h"
#include "host/hayes_modem.h"
#include "host/key_input.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "runtime/tone.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: corvana [--version] [--help]\n"
                 "  Starts the terminal program; PXTERM names the directory of its tables.\n"
                 "  --version   print the library version and exit\n"
                 "  --help      print this text and exit\n");
}

// The program on a booted machine, with the user's terminal as its screen
// and keyboard; the terminal is given back before any message is printed.
int run_program(const pc::MachineConfig& config) {
    runtime::heap().set_budget(config.memory_budget);
    pc::Machine machine(config);
    machine.boot();
    host::Display display(machine, STDIN_FILENO, STDOUT_FILENO);
    try {
        display.start();
    } catch (const std::exception& e) {
        machine.shutdown();
        std::fprintf(stderr, "corvana: %s\n", e.what());
        return 1;
    }
    host::KeyInput keys(machine, STDIN_FILENO, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
    keys.start();
    runtime::set_tone_hook([&machine](int, uint32_t) { machine.video().ring_bell(); });
    app::RunResult result = app::run();
    runtime::set_tone_hook({});
    keys.stop();
    display.stop();
    machine.shutdown();
    if (!result.message.empty()) std::fprintf(stderr, "corvana: %s\n", result.message.c_str());
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("%s\n", api::version_text().c_str());
            return 0;
        }
        if (arg == "--help") {
            usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "corvana: unknown option %s\n", argv[i]);
        usage(stderr);
        return 2;
    }
    pc::MachineConfig config;
    config.com[0].line = std::make_shared<host::HayesModem>(host::ModemOptions{});
    return run_program(config);
}
