// corvana: command line -> machine configuration -> boot -> the program.
#include <cstdio>
#include <string>
#include <vector>

#include "api/general.h"
#include "host/command_line.h"
#include "host/line_error.h"
#include "host/line_factory.h"
#include "pc/machine.h"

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
    for (size_t i = 0; i < cl.com.size(); ++i) {
        try {
            config.com[i].line = host::make_line(cl.com[i], options);
        } catch (const host::LineError& e) {
            std::fprintf(stderr, "corvana: COM%zu: %s\n", i + 1, e.what());
            return false;
        }
    }
    return true;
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
    pc::Machine machine(config);
    machine.boot();
    machine.shutdown();
    return 0;
}
