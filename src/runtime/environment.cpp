/*
 * Answers questions about the environment, programs and files, keeping no state between calls.
 * Most go through the DOS layer, where file_size and file_contents each open a handle and close it
 * again before returning. env_is_set and file_exists ask the host directly, so env_is_set can be
 * false for COMSPEC while env_get still names a shell.
 */
#include "runtime/environment.h"

#include <sys/stat.h>

#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

namespace runtime {

std::string env_get(std::string_view name) {
    return pc::Dos::environment(name);
}

bool program_exists(const std::string& name) {
    return !pc::Dos::find_program(name).empty();
}

uint32_t file_size(const std::string& path) {
    pc::DosFiles& dos = pc::dos_files();
    pc::DosResult h = dos.open(path, 0);
    if (!h.ok()) return 0;
    // Origin 2 is the end of the file, so the position returned is the size. The handle is closed
    // before the result is checked, which releases it on failure too.
    pc::DosResult end = dos.seek(uint16_t(h.value), 0, 2);
    dos.close(uint16_t(h.value));
    return end.ok() ? end.value : 0;
}

std::optional<std::string> file_contents(const std::string& path) {
    pc::DosFiles& dos = pc::dos_files();
    pc::DosResult h = dos.open(path, 0);
    if (!h.ok()) return std::nullopt;
    std::string text;
    uint8_t buf[4096];
    for (;;) {
        pc::DosResult r = dos.read(uint16_t(h.value), buf, sizeof buf);
        if (!r.ok()) {
            dos.close(uint16_t(h.value));
            return std::nullopt;
        }
        if (r.value == 0) break;
        text.append(reinterpret_cast<const char*>(buf), r.value);
    }
    dos.close(uint16_t(h.value));
    return text;
}

std::optional<int> run_program(const std::string& name) {
    return pc::machine().dos().run_program(name);
}

bool env_is_set(std::string_view name) {
    return std::getenv(std::string(name).c_str()) != nullptr;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace runtime
