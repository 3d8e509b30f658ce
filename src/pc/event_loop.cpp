/*
 * Runs timer and descriptor callbacks, either on its own thread around poll() or, when stepped, on
 * a virtual clock the caller advances. Each pass of thread_main() copies the watch list, waits,
 * runs due timers, then ready descriptors, then the pass hook. mutex_ guards the timers, watches
 * and virtual time and is released before a callback runs, so callbacks may schedule, cancel and
 * watch. dispatch_mutex_ is held across the callbacks, which lets unwatch() wait for them to
 * finish. A timerfd wakes the thread for timers and an eventfd for requests from elsewhere.
 */
#include "pc/event_loop.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "pc/cpu_relax.h"

namespace pc {

namespace {

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// While events come close together (a pty hands its reader 4 KiB at a
// time, and the next piece is a few tens of microseconds away), the loop
// looks for the next one this long before it sleeps: the wake-up would cost
// more than the wait. Events further apart than this are slept for, so a
// slow line costs no spinning.
constexpr int64_t kStreamSpinNs = 200'000;

// Waits for the descriptors' events; true in `quick` when they came within
// the spin time.
int poll_for_events(std::vector<pollfd>& fds, bool streaming, bool& quick) {
    const int64_t until = monotonic_ns() + kStreamSpinNs;
    if (streaming) {
        do {
            if (int n = poll(fds.data(), fds.size(), 0)) {
                quick = true;
                return n;
            }
            cpu_relax();
        } while (monotonic_ns() < until);
    }
    int n = poll(fds.data(), fds.size(), -1);
    // Spinning starts after a sleep that ended within 200 microseconds, say after 50, and stops
    // once a spin finds nothing: the sleep that follows it never counts as quick.
    quick = !streaming && monotonic_ns() < until;
    return n;
}

// Per thread: whether it holds wake-ups back, and the loop it owes one.
thread_local bool tl_holding_wakes = false;
thread_local EventLoop* tl_owed_wake = nullptr;

// An eventfd or a timerfd gives its whole count in one read.
void drain(int fd) {
    uint64_t v;
    [[maybe_unused]] ssize_t n = read(fd, &v, sizeof v);
}

}  // namespace

EventLoop::EventLoop(bool stepped) : stepped_(stepped) {
    if (stepped_) return;
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wake_fd_ < 0 || timer_fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "event loop descriptors");
}

EventLoop::~EventLoop() {
    // The debt is kept per thread, so only this thread's can be cleared here. Another thread that
    // owes this loop a wake-up must flush it before the loop is destroyed.
    if (tl_owed_wake == this) tl_owed_wake = nullptr;
    // The thread polls both descriptors, so it must have ended before they are closed.
    stop();
    if (wake_fd_ >= 0) close(wake_fd_);
    if (timer_fd_ >= 0) close(timer_fd_);
}

int64_t EventLoop::now_ns() const {
    if (!stepped_) return monotonic_ns();
    std::lock_guard lock(mutex_);
    return virtual_now_;
}

uint64_t EventLoop::schedule_at(int64_t when_ns, Callback cb) {
    return add_timer(when_ns, std::move(cb), false);
}

uint64_t EventLoop::schedule_quiet_at(int64_t when_ns, Callback cb) {
    return add_timer(when_ns, std::move(cb), true);
}

uint64_t EventLoop::add_timer(int64_t when_ns, Callback cb, bool quiet) {
    std::lock_guard lock(mutex_);
    uint64_t id = next_id_++;
    // Only a new earliest timer moves the timerfd, which also wakes a sleeping poll() in time.
    // Later ones are armed by a following pass.
    bool earliest = timers_.empty() || when_ns < timers_.begin()->first;
    timers_.emplace(when_ns, Timer{id, std::move(cb), quiet});
    if (earliest && !stepped_) arm_timerfd_locked();
    return id;
}

// Timers are ordered by time, so the id is searched for one by one. An unknown id does nothing,
// and a callback that run_due_timers() has already taken out still runs.
void EventLoop::cancel(uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

void EventLoop::arm_timerfd_locked() {
    // 0 disarms; a timer due at 0 is armed for 1 ns, long past.
    int64_t when = timers_.empty() ? 0 : std::max<int64_t>(timers_.begin()->first, 1);
    // Once it has fired the timerfd is disarmed, so a pass after it arms it
    // again even for the same time.
    if (when == armed_ns_) return;
    armed_ns_ = when;
    itimerspec spec{};
    spec.it_value.tv_sec = when / 1'000'000'000;
    spec.it_value.tv_nsec = when % 1'000'000'000;
    // The time is absolute, so one already past fires at once.
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void EventLoop::watch(int fd, short events, FdCallback cb) {
    {
        std::lock_guard lock(mutex_);
        // Each watch gets a new shared pointer, by which thread_main() tells it from an earlier
        // watch on the same descriptor number.
        watches_[fd] = Watch{events, std::make_shared<FdCallback>(std::move(cb))};
    }
    // The loop may be asleep on a copy of the list that lacks this descriptor.
    wake();
}

void EventLoop::set_events(int fd, short events) {
    {
        std::lock_guard lock(mutex_);
        auto it = watches_.find(fd);
        if (it == watches_.end() || it->second.events == events) return;
        it->second.events = events;
    }
    wake_soon();
}

void EventLoop::unwatch(int fd) {
    {
        std::lock_guard lock(mutex_);
        watches_.erase(fd);
    }
    // Once the loop thread has stopped no callback can be running.
    if (!stepped_ && running_ && !on_loop_thread()) {
        wake();
        // Taking the lock waits for the callbacks of the current pass, so on return this one is no
        // longer running; later passes do not find it. The caller must hold no lock that a
        // callback needs. The loop thread skips this, as it would wait for itself.
        std::lock_guard wait(dispatch_mutex_);
    }
}

void EventLoop::run_on_loop(const Callback& fn) {
    if (stepped_ || !running_ || on_loop_thread()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    schedule_at(0, [&] {
        fn();
        // Notifying under the lock keeps the waiter from returning, and so destroying `cv` and
        // `m`, while they are still in use here.
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void EventLoop::wake() {
    if (wake_fd_ < 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void EventLoop::wake_soon() {
    // The loop thread needs no wake-up, because its next pass copies the watches anew.
    if (wake_fd_ < 0 || on_loop_thread()) return;
    if (!tl_holding_wakes) {
        wake();
        return;
    }
    // There is room for one debt per thread, so a wake-up owed to a different loop is sent now.
    if (tl_owed_wake && tl_owed_wake != this) tl_owed_wake->wake();
    tl_owed_wake = this;
}

void EventLoop::hold_wakes() {
    tl_holding_wakes = true;
}

void EventLoop::release_wakes() {
    tl_holding_wakes = false;
    flush_wakes();
}

void EventLoop::flush_wakes() {
    if (EventLoop* owed = std::exchange(tl_owed_wake, nullptr)) owed->wake();
}

bool EventLoop::on_loop_thread() const {
    return std::this_thread::get_id() == loop_thread_id_;
}

void EventLoop::start(PassHook after_pass) {
    if (stepped_ || running_) return;
    after_pass_ = std::move(after_pass);
    // Set before the thread starts, since thread_main() ends as soon as it sees the flag down.
    running_ = true;
    thread_ = std::thread([this] { thread_main(); });
}

void EventLoop::stop() {
    if (!running_) return;
    // The flag goes down before the wake-up, so the woken thread sees it and leaves. The loop
    // thread must not call this, as it cannot join itself.
    running_ = false;
    wake();
    thread_.join();
    loop_thread_id_ = std::thread::id{};
}

bool EventLoop::run_due_timers(int64_t now) {
    bool loud = false;
    for (;;) {
        Callback cb;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first > now) break;
            cb = std::move(timers_.begin()->second.cb);
            loud |= !timers_.begin()->second.quiet;
            // The timer is removed before its callback runs without the lock. A timer the callback
            // adds for `now` or earlier runs in this same call, so one that repeats must choose a
            // later time.
            timers_.erase(timers_.begin());
        }
        cb();
    }
    return loud;
}

void EventLoop::thread_main() {
    loop_thread_id_ = std::this_thread::get_id();
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<FdCallback>> cbs;
    bool streaming = false;
    while (running_) {
        fds.clear();
        cbs.clear();
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({timer_fd_, POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            arm_timerfd_locked();
            for (auto& [fd, w] : watches_) {
                fds.push_back({fd, w.events, 0});
                cbs.push_back(w.cb);
            }
        }
        bool quick = false;
        int n = poll_for_events(fds, streaming, quick);
        if (n < 0 && errno != EINTR) break;
        if (!running_) break;
        // A wake-up is someone asking the loop to look at something.
        bool quiet = fds[0].revents == 0;
        if (fds[0].revents) drain(wake_fd_);
        if (fds[1].revents) {
            drain(timer_fd_);
            std::lock_guard lock(mutex_);
            armed_ns_ = 0;
        }
        {
            std::lock_guard pass(dispatch_mutex_);
            if (run_due_timers(monotonic_ns())) quiet = false;
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                quiet = false;
                bool still_watched;
                {
                    std::lock_guard lock(mutex_);
                    auto it = watches_.find(fds[i].fd);
                    // An earlier callback in this pass may have removed the watch or put a new one
                    // on the same descriptor; the events polled belong to neither. The copy in
                    // `cbs` keeps a callback alive even if it unwatches itself.
                    still_watched = it != watches_.end() && it->second.cb == cbs[i - 2];
                }
                if (still_watched) (*cbs[i - 2])(fds[i].revents);
            }
        }
        if (after_pass_) after_pass_(quiet);
        streaming = !quiet && quick;
    }
}

int64_t EventLoop::next_event_ns() const {
    std::lock_guard lock(mutex_);
    return timers_.empty() ? -1 : timers_.begin()->first;
}

bool EventLoop::run_next() {
    int64_t when;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) return false;
        // The clock does not go back: at 500, a timer set for 300 runs at 500. Every timer due by
        // then runs, not just the first.
        when = std::max(virtual_now_, timers_.begin()->first);
        virtual_now_ = when;
    }
    run_due_timers(when);
    return true;
}

void EventLoop::run_until(int64_t when_ns, const Callback& after_each) {
    for (;;) {
        int64_t next = next_event_ns();
        if (next < 0 || next > when_ns) break;
        run_next();
        if (after_each) after_each();
    }
    std::lock_guard lock(mutex_);
    // With timers at 10 and 30, running until 20 runs one and leaves the clock at 20. A stall in a
    // callback may have moved it further, which the maximum keeps.
    virtual_now_ = std::max(virtual_now_, when_ns);
}

// Moves the clock without running anything; timers passed over run late, at the next step.
void EventLoop::stall(int64_t ns) {
    std::lock_guard lock(mutex_);
    virtual_now_ += ns;
}

}  // namespace pc
