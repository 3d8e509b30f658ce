#include "pc/change_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace pc {

ChangeSignal::ChangeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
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
    return raised_.exchange(false, std::memory_order_acq_rel);
}

void ChangeSignal::wake() {
    uint64_t one = 1;
    ssize_t n = write(fd_, &one, sizeof one);
    (void)n;
}

}  // namespace pc
