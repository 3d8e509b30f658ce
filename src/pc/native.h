// Native routines: C++ code that sits at an address of the virtual PC.
//
// The bytes around a routine stay real bytes in memory (an interrupt-sharing
// header, a lone IRET), so programs that inspect vector chains see what they
// would see on hardware. Running an address runs the routine placed there; an
// address holding a lone IRET (CFh) and no routine returns at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pc/memory.h"
#include "pc/regs.h"

namespace pc {

using Routine = std::function<void(Regs&)>;

// Every software interrupt and every byte's interrupt runs through run(), so
// a routine is found by its linear address in a table of pages, with no lock:
// placing and removing (from any thread, serialised among themselves) publish
// entries atomically, and a routine that is replaced or removed stays alive
// until clear(), as it may be running on the other thread at that moment.
class NativeTable {
  public:
    explicit NativeTable(Memory& memory);
    ~NativeTable();
    NativeTable(const NativeTable&) = delete;
    NativeTable& operator=(const NativeTable&) = delete;

    void place(FarPtr at, Routine routine);
    void remove(FarPtr at);
    bool has(FarPtr at) const;
    // Runs what is at the address. Returns false when there is neither a
    // routine nor a lone IRET there: the program jumped into nowhere.
    bool run(FarPtr at, Regs& regs) const;
    // Only while nothing runs routines (at boot).
    void clear();

  private:
    static constexpr int kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    struct Page {
        std::array<std::atomic<const Routine*>, kPageSize> routines{};
    };
    const Routine* find(uint32_t linear) const;
    void set(uint32_t linear, const Routine* routine);

    Memory& memory_;
    std::array<std::atomic<Page*>, Memory::kSize / kPageSize> pages_{};
    // Owned here; changed only under the mutex.
    std::mutex mutex_;
    std::vector<std::unique_ptr<Page>> owned_pages_;
    std::vector<std::unique_ptr<Routine>> owned_routines_;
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
