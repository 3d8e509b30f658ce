// The runtime's memory manager: blocks for port control blocks, queue
// buffers, transfer and timer records, within a fixed budget so that
// exhaustion is an answer (null) rather than a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace runtime {

class MemoryManager {
  public:
    explicit MemoryManager(uint32_t budget = 256 * 1024) : budget_(budget) {}
    ~MemoryManager();

    // Frees nothing: blocks still out stay valid; only the budget changes.
    void set_budget(uint32_t budget);
    uint32_t budget() const;
    uint32_t in_use() const;
    // What is left of the budget.
    uint32_t available() const;
    size_t blocks() const;

    void* alloc(uint16_t size);
    void* calloc(uint16_t count, uint16_t size);
    void free(void* block);

  private:
    mutable std::mutex mutex_;
    uint32_t budget_;
    uint32_t in_use_ = 0;
    std::unordered_map<void*, uint32_t> sizes_;
};

// The program's one memory manager.
MemoryManager& heap();

void* mem_alloc(uint16_t size);
// count x size is a 16-bit product, as the allocator's callers reckon it.
void* mem_calloc(uint16_t count, uint16_t size);
void mem_free(void* block);

}  // namespace runtime
