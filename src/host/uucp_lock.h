// A UUCP lock file for a serial device (LCK..ttyS0 holding the owner's
// process id as ten digits and a newline), so other programs that follow
// the convention leave the device alone while we use it.
#pragma once

#include <memory>
#include <string>

namespace host {

class UucpLock {
  public:
    // Takes the lock for `device` in `dir` (empty: /var/lock, else
    // /run/lock). A lock left by a process that no longer runs is taken
    // over; one held by a live process is refused with a LineError naming
    // it. Where no lock directory exists the device is used without a lock.
    static std::unique_ptr<UucpLock> take(const std::string& name, const std::string& device,
                                          const std::string& dir);
    ~UucpLock();
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    const std::string& file() const { return file_; }

  private:
    explicit UucpLock(std::string file) : file_(std::move(file)) {}
    std::string file_;
};

}  // namespace host
