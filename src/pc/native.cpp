#include "pc/native.h"

namespace pc {

namespace {
constexpr uint8_t kIret = 0xCF;
}

void NativeTable::place(FarPtr at, Routine routine) {
    std::lock_guard lock(mutex_);
    routines_[at.linear()] = std::make_shared<Routine>(std::move(routine));
}

void NativeTable::remove(FarPtr at) {
    std::lock_guard lock(mutex_);
    routines_.erase(at.linear());
}

bool NativeTable::has(FarPtr at) const {
    std::lock_guard lock(mutex_);
    return routines_.count(at.linear()) != 0;
}

bool NativeTable::run(FarPtr at, Regs& regs) const {
    std::shared_ptr<Routine> routine;
    {
        std::lock_guard lock(mutex_);
        auto it = routines_.find(at.linear());
        if (it != routines_.end()) routine = it->second;
    }
    if (routine) {
        (*routine)(regs);
        return true;
    }
    return memory_.peek8(at) == kIret;
}

void NativeTable::clear() {
    std::lock_guard lock(mutex_);
    routines_.clear();
}

FarPtr CodeArea::allocate(uint16_t bytes) {
    std::lock_guard lock(mutex_);
    uint32_t aligned = (next_ + 15) & ~15u;
    if (aligned + bytes > limit_) return {};
    next_ = aligned + bytes;
    return {segment_, uint16_t(aligned)};
}

}  // namespace pc
