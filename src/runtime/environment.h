// The program's environment and files as the application sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The value of an environment variable of the DOS environment (COMSPEC
// names the user's shell when the host sets none); empty when it is not set.
std::string env_get(std::string_view name);

// True when the name is a program that can be run: a path to an executable
// file, or a name found on PATH.
bool program_exists(const std::string& name);

// Runs a program in the user's terminal until it ends: its exit code, or
// nothing when it could not be started.
std::optional<int> run_program(const std::string& name);
// True when the variable is set, even to an empty text.
bool env_is_set(std::string_view name);

// True when a file (not a directory) of that name exists.
bool file_exists(const std::string& path);

// The size of a file, found by opening it to read and seeking to its end;
// 0 when it cannot be opened.
uint32_t file_size(const std::string& path);

// The whole of a file as read through DOS; nothing when it cannot be read.
std::optional<std::string> file_contents(const std::string& path);

// The separator between directory and file names on this host.
constexpr char kPathSeparator = '/';

}  // namespace runtime
