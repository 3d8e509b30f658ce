/*
 * Finds native routines by linear address in a table of pages, and hands out code space for them.
 * place() and remove() change the table under a mutex while run() and has() read it without one,
 * so set() publishes pages and entries with release stores that find() pairs with acquire loads.
 * clear() frees the routines but keeps the pages for reuse.
 */
#include "pc/native.h"

namespace pc {

namespace {
constexpr uint8_t kIret = 0xCF;
}

NativeTable::NativeTable(Memory& memory) : memory_(memory) {}

NativeTable::~NativeTable() = default;

const Routine* NativeTable::find(uint32_t linear) const {
    // Address 20103h is entry 103h of page 20h.
    const Page* page = pages_[linear >> kPageBits].load(std::memory_order_acquire);
    return page ? page->routines[linear & (kPageSize - 1)].load(std::memory_order_acquire)
                : nullptr;
}

void NativeTable::set(uint32_t linear, const Routine* routine) {
    std::atomic<Page*>& slot = pages_[linear >> kPageBits];
    Page* page = slot.load(std::memory_order_relaxed);
    if (!page) {
        // Removing from a page that was never made needs no page.
        if (!routine) return;
        page = owned_pages_.emplace_back(std::make_unique<Page>()).get();
        slot.store(page, std::memory_order_release);
    }
    page->routines[linear & (kPageSize - 1)].store(routine, std::memory_order_release);
}

void NativeTable::place(FarPtr at, Routine routine) {
    std::lock_guard lock(mutex_);
    auto& owned = owned_routines_.emplace_back(std::make_unique<Routine>(std::move(routine)));
    set(at.linear(), owned.get());
}

void NativeTable::remove(FarPtr at) {
    std::lock_guard lock(mutex_);
    set(at.linear(), nullptr);
}

bool NativeTable::has(FarPtr at) const {
    return find(at.linear()) != nullptr;
}

bool NativeTable::run(FarPtr at, Regs& regs) const {
    if (const Routine* routine = find(at.linear())) {
        (*routine)(regs);
        return true;
    }
    // A lone IRET counts as having run, with the registers untouched.
    return memory_.peek8(at) == kIret;
}

void NativeTable::clear() {
    std::lock_guard lock(mutex_);
    for (auto& page : owned_pages_)
        for (auto& r : page->routines) r.store(nullptr, std::memory_order_relaxed);
    owned_routines_.clear();
}

FarPtr CodeArea::allocate(uint16_t bytes) {
    std::lock_guard lock(mutex_);
    // Rounds up to a paragraph: 20 becomes 32. A request that does not fit leaves next_ unchanged.
    uint32_t aligned = (next_ + 15) & ~15u;
    if (aligned + bytes > limit_) return {};
    next_ = aligned + bytes;
    return {segment_, uint16_t(aligned)};
}

}  // namespace pc
