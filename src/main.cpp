// corvana: command line -> machine configuration -> boot -> the program.
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/general.h"
#include "app/program.h"
#include "host/command_line.h"
#include "host/display.h"
#include "host/key_input.h"
#include "host/line_factory.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "runtime/tone.h"

namespace {

constexpr int kExitUsage = 2;

// Everything that can fail at start-up fails here, before the screen is
// taken over, with one line on stderr and exit code 2.
bool configure(const host::CommandLine& cl, pc::MachineConfig& config) {
    config.bus = cl.bus;
    config.adapter = cl.adapter;
    config.baud_emulation = cl.baud_emulation;
    config.clock_scale = cl.clock_scale;
    host::LineOptions options;
    options.modem_listen = cl.modem_listen;
    for (size_t i = 0; i < cl.com.size(); ++i) {
        try {
            config.com[i].line = host::make_line(cl.com[i], options);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "corvana: COM%zu: %s\n", i + 1, e.what());
            return false;
        }
        // Incoming calls ring on the first built-in modem only.
        if (cl.com[i] == "modem") options.modem_listen.clear();
    }
    return true;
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
    auto parsed = host::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "corvana: %s (try --help)\n", parsed.error.c_str());
        return kExitUsage;
    }
    const host::CommandLine& cl = *parsed.options;
    if (cl.help) {
        std::fputs(host::usage_text().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s\n", api::version_text().c_str());
        return 0;
    }
    pc::MachineConfig config;
    if (!configure(cl, config)) return kExitUsage;
    return run_program(config);
}
