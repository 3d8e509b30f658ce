// Shell commands run from tests.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

struct CommandRun {
    std::string out;  // what it printed on its standard output
    int status = -1;  // as pclose() gives it; -1 when it could not be started
};

inline CommandRun run_shell(const std::string& cmd) {
    CommandRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return run;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) run.out.append(buf, n);
    run.status = pclose(p);
    return run;
}

// What the command printed.
inline std::string run_command(const std::string& cmd) {
    return run_shell(cmd).out;
}

// `s` as one word for the shell.
inline std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace testsupport
