/*
 * Answers interrupt 21h by looking up AH in a table of routines. install() enters the vector, time
 * and version functions, lets the file layer add its own, then routes the interrupt to dispatch(),
 * which fails with carry set for an empty slot. The static helpers work on the host's environment
 * and files and use no machine state.
 */
#include "pc/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "pc/bda.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

namespace pc {

Dos::Dos(Machine& m) : m_(m) {}

// The product is 64 bits wide because 498 ticks already overflow 32. Half a day, 786520 ticks,
// gives 4320000 hundredths and so 12:00:00.00; a full day wraps to hour 0.
Dos::Time Dos::time_from_ticks(uint32_t ticks) {
    // 1573040 ticks in 86400 s: hundredths = ticks * 8640000 / 1573040.
    uint64_t cs = uint64_t(ticks) * 8640000u / bda::kTicksPerDay;
    Time t;
    t.hundredths = uint8_t(cs % 100);
    uint64_t s = cs / 100;
    t.second = uint8_t(s % 60);
    t.minute = uint8_t((s / 60) % 60);
    t.hour = uint8_t((s / 3600) % 24);
    return t;
}

std::string Dos::environment(std::string_view name) {
    const std::string key(name);
    // A variable set to nothing also returns here, so an empty COMSPEC is not replaced by the
    // shell.
    if (const char* v = std::getenv(key.c_str())) return v;
    if (key != "COMSPEC") return {};
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

std::string Dos::find_program(const std::string& name) {
    auto runnable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const std::string dirs = environment("PATH");
    // The test is <= so that an empty last entry counts: "/bin:" yields "/bin", then "", which
    // stands for the current directory.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (runnable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

std::optional<int> Dos::run_program(const std::string& program) {
    if (!runner_) return std::nullopt;
    return runner_(program);
}

void Dos::install() {
    set_function(0x25, [this](Regs& r) { m_.cpu().set_vector(r.al(), FarPtr{r.ds, r.dx}); });
    set_function(0x35, [this](Regs& r) {
        FarPtr v = m_.cpu().vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
    });
    set_function(0x2C, [this](Regs& r) {
        Time t = time_from_ticks(m_.memory().peek32(bda::kTicks));
        r.set_ch(t.hour);
        r.set_cl(t.minute);
        r.set_dh(t.second);
        r.set_dl(t.hundredths);
    });
    set_function(0x30, [](Regs& r) {
        r.ax = 0x0005;  // DOS 5.0
        r.bx = 0;
        r.cx = 0;
    });
    install_file_services(m_, *this);
    m_.place_service(0x21, m_.rom_allocate(), [this](Regs& r) { dispatch(r); });
}

void Dos::dispatch(Regs& r) {
    if (auto& fn = functions_[r.ah()]) {
        fn(r);
        return;
    }
    r.ax = 0x0001;  // invalid function
    r.set_carry(true);
}

}  // namespace pc
