// The pause a thread makes on each turn of a short wait that watches a flag
// rather than sleeping: it tells the processor the loop is a spin.
#pragma once

namespace pc {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace pc
