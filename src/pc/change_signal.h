// A flag that writers raise and one reader takes, with a descriptor the
// reader can wait on.
//
// Raising costs one atomic exchange; only the first raise after a take wakes
// the reader (through an eventfd), so a stream of changes wakes it no more
// often than it takes them. Whatever a writer stored before raising is
// visible to the reader after the take that sees it.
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
        if (!raised_.exchange(true, std::memory_order_acq_rel)) wake();
    }
    // True when raised since the last take. The descriptor is quiet again
    // until the next raise.
    bool take();
    // Readable while a raise is not yet taken.
    int fd() const { return fd_; }

  private:
    void wake();

    std::atomic<bool> raised_{false};
    int fd_ = -1;
};

}  // namespace pc
