// DOS services of interrupt 21h, as native routines.
//
// Functions are kept in a table by AH, so each service area (vectors and
// time here, files with the file layer) installs its own entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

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

  private:
    void dispatch(Regs& r);

    Machine& m_;
    std::array<Function, 256> functions_{};
};

}  // namespace pc
