// The program's environment and files as the application sees them.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The value of an environment variable; empty when it is not set.
std::string env_get(std::string_view name);

// True when a file (not a directory) of that name exists.
bool file_exists(const std::string& path);

// The separator between directory and file names on this host.
constexpr char kPathSeparator = '/';

}  // namespace runtime
