// Native routines: C++ code that sits at an address of the virtual PC.
//
// The bytes around a routine stay real bytes in memory (an interrupt-sharing
// header, a lone IRET), so programs that inspect vector chains see what they
// would see on hardware. Running an address runs the routine placed there; an
// address holding a lone IRET (CFh) and no routine returns at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "pc/memory.h"
#include "pc/regs.h"

namespace pc {

using Routine = std::function<void(Regs&)>;

class NativeTable {
  public:
    explicit NativeTable(Memory& memory) : memory_(memory) {}

    void place(FarPtr at, Routine routine);
    void remove(FarPtr at);
    bool has(FarPtr at) const;
    // Runs what is at the address. Returns false when there is neither a
    // routine nor a lone IRET there: the program jumped into nowhere.
    bool run(FarPtr at, Regs& regs) const;
    void clear();

  private:
    Memory& memory_;
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, std::shared_ptr<Routine>> routines_;
};

// Hands out space for native routines in the program's code area, so that
// each routine has an address of its own and its header bytes can be laid
// down in memory.
class CodeArea {
  public:
    CodeArea(uint16_t segment, uint16_t size) : segment_(segment), limit_(size) {}
    // Returns null when the area is used up.
    FarPtr allocate(uint16_t bytes);
    void reset() { next_ = 0; }

  private:
    uint16_t segment_;
    uint32_t limit_;
    uint32_t next_ = 0;
    std::mutex mutex_;
};

}  // namespace pc
