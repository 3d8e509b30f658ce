#include "pc/change_signal.h"

#include <linux/membarrier.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace pc {

namespace {

long membarrier(int cmd) {
    return syscall(__NR_membarrier, cmd, 0, 0);
}

// Registers the process for expedited barriers once; false where the kernel
// cannot give them.
bool barriers_available() {
    static const bool available = [] {
        long cmds = membarrier(MEMBARRIER_CMD_QUERY);
        return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
               membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    }();
    return available;
}

}  // namespace

ChangeSignal::ChangeSignal()
    : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), cheap_raise_(barriers_available()) {
    if (fd_ < 0) throw std::runtime_error("no eventfd for the change signal");
}

ChangeSignal::~ChangeSignal() {
    close(fd_);
}

bool ChangeSignal::take() {
    // The descriptor is emptied before the flag is cleared: a raise that
    // comes between the two finds the flag still set and is taken here; one
    // that comes after writes the descriptor again.
    uint64_t count;
    ssize_t n = read(fd_, &count, sizeof count);
    (void)n;
    bool was = raised_.exchange(false, std::memory_order_acq_rel);
    // From here on a writer either sees the flag down (and raises it again)
    // or has its stores seen by what the caller reads next.
    if (cheap_raise_) membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    return was;
}

void ChangeSignal::wake() {
    uint64_t one = 1;
    ssize_t n = write(fd_, &one, sizeof one);
    (void)n;
}

}  // namespace pc
