#include "runtime/memory_manager.h"

#include <cstdlib>
#include <cstring>

namespace runtime {

MemoryManager::~MemoryManager() {
    for (auto& [p, size] : sizes_) std::free(p);
}

void MemoryManager::set_budget(uint32_t budget) {
    std::lock_guard lock(mutex_);
    budget_ = budget;
}

uint32_t MemoryManager::budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

uint32_t MemoryManager::available() const {
    std::lock_guard lock(mutex_);
    return budget_ > in_use_ ? budget_ - in_use_ : 0;
}

uint32_t MemoryManager::in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

size_t MemoryManager::blocks() const {
    std::lock_guard lock(mutex_);
    return sizes_.size();
}

void* MemoryManager::alloc(uint16_t size) {
    std::lock_guard lock(mutex_);
    uint32_t n = size ? size : 1;
    if (in_use_ + n > budget_) return nullptr;
    void* p = std::malloc(n);
    if (!p) return nullptr;
    in_use_ += n;
    sizes_[p] = n;
    return p;
}

void* MemoryManager::calloc(uint16_t count, uint16_t size) {
    uint16_t bytes = uint16_t(count * size);
    void* p = alloc(bytes);
    if (p) std::memset(p, 0, bytes ? bytes : 1);
    return p;
}

void MemoryManager::free(void* block) {
    if (!block) return;
    std::lock_guard lock(mutex_);
    auto it = sizes_.find(block);
    if (it == sizes_.end()) return;
    in_use_ -= it->second;
    sizes_.erase(it);
    std::free(block);
}

MemoryManager& heap() {
    static MemoryManager manager;
    return manager;
}

void* mem_alloc(uint16_t size) {
    return heap().alloc(size);
}
void* mem_calloc(uint16_t count, uint16_t size) {
    return heap().calloc(count, size);
}
void mem_free(void* block) {
    heap().free(block);
}

}  // namespace runtime
