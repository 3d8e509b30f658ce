#include "runtime/environment.h"

#include <sys/stat.h>

#include <cstdlib>

namespace runtime {

std::string env_get(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? v : "";
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace runtime
