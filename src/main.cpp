// corvana: command line -> machine configuration -> boot -> the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/general.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: corvana [--version] [--help]\n"
                 "  --version   print the library version and exit\n"
                 "  --help      print this text and exit\n");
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
    usage(stdout);
    return 0;
}
