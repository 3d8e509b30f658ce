// A flag that writers raise and one reader takes, with a descriptor the
// reader can wait on.
//
// Only the first raise after a take wakes the reader (through an eventfd),
// so a stream of changes wakes it no more often than it takes them. Whatever
// a writer stored before raising is visible to the reader after the take
// that follows. A raise that finds the flag up costs one plain load: the
// reader's take makes every thread of the process pass a full memory
// barrier (membarrier), which orders the writers' stores before their look
// at the flag, so no change slips between a take and the next raise. Where
// the kernel has no membarrier, every raise is an atomic exchange instead.
#pragma once

#include <atomic>

namespace pc {

class ChangeSignal {
  public:
    ChangeSignal();
    ~ChangeSignal();
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    // From any thread.
    void raise() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (cheap_raise_ && raised_.load(std::memory_order_relaxed)) return;
        if (!raised_.exchange(true, std::memory_order_acq_rel)) wake();
    }
    // True when raised since the last take. The descriptor is quiet again
    // until the next raise.
    bool take();
    // Whether a raise since the last take waits, without taking it.
    bool raised() const { return raised_.load(std::memory_order_acquire); }
    // Readable while a raise is not yet taken.
    int fd() const { return fd_; }

  private:
    void wake();

    std::atomic<bool> raised_{false};
    int fd_ = -1;
    bool cheap_raise_ = false;
};

}  // namespace pc
