// DOS services of interrupt 21h, as native routines.
//
// Functions are kept in a table by AH, so each service area (vectors and
// time here, files with the file layer) installs its own entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/regs.h"

namespace pc {

class Machine;

class Dos {
  public:
    using Function = std::function<void(Regs&)>;

    explicit Dos(Machine& m);
    void install();
    void set_function(uint8_t ah, Function fn) { functions_[ah] = std::move(fn); }

    // Time of day from the BIOS tick count: hours, minutes, seconds,
    // hundredths, as function 2Ch gives them.
    struct Time {
        uint8_t hour, minute, second, hundredths;
    };
    static Time time_from_ticks(uint32_t ticks);

    // The environment as DOS programs see it: the host's, where COMSPEC
    // stands for the user's shell ($SHELL, else /bin/sh) when the host sets
    // none. Empty when a variable is not set.
    static std::string environment(std::string_view name);

    // The executable file a program name stands for: the name itself when
    // it holds a slash, else the first of that name on PATH; empty when
    // there is none.
    static std::string find_program(const std::string& name);

    // Running a program in the user's terminal, as EXEC does: the host says
    // how. The runner gives the program's exit code, or nothing when it
    // could not be started.
    using ProgramRunner = std::function<std::optional<int>(const std::string& program)>;
    void set_program_runner(ProgramRunner runner) { runner_ = std::move(runner); }
    // The exit code, or nothing when the program cannot run (or no runner
    // is attached).
    std::optional<int> run_program(const std::string& program);

  private:
    void dispatch(Regs& r);

    Machine& m_;
    std::array<Function, 256> functions_{};
    ProgramRunner runner_;
};

}  // namespace pc
