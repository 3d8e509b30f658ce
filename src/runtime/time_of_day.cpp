#include "runtime/time_of_day.h"

#include <cstdio>

#include "pc/machine.h"

namespace runtime {

std::string time_of_day() {
    pc::Regs r;
    r.set_ah(0x2C);
    pc::machine().cpu().int86(0x21, r);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned(r.ch()) % 100, unsigned(r.cl()) % 100,
                  unsigned(r.dh()) % 100);
    return buf;
}

}  // namespace runtime
