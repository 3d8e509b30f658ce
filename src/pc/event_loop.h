// The host event loop that the interrupt thread runs.
//
// It polls every host descriptor that a device's outer side watches, a
// timerfd for the earliest scheduled event and an eventfd for wake-ups. In
// stepped mode there is no thread and no polling: time is virtual, and a test
// (or idle()) advances it to the next scheduled event.
//
// Callbacks run on the loop thread (or the stepping thread) with no lock of
// the loop held. They may take the device lock but never the interrupt gate:
// interrupt dispatch happens after each pass, in the pass hook.
//
// A pass is quiet when all it ran was quiet timers: the clock's ticks, which
// tell the foreground through the interrupt they raise, if they raise one.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pc {

class EventLoop {
  public:
    using Callback = std::function<void()>;
    using FdCallback = std::function<void(short revents)>;
    using PassHook = std::function<void(bool quiet)>;

    explicit EventLoop(bool stepped);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool stepped() const { return stepped_; }
    // Nanoseconds: CLOCK_MONOTONIC, or virtual time in stepped mode.
    int64_t now_ns() const;

    uint64_t schedule_at(int64_t when_ns, Callback cb);
    uint64_t schedule_quiet_at(int64_t when_ns, Callback cb);
    uint64_t schedule_after(int64_t delay_ns, Callback cb) {
        return schedule_at(now_ns() + delay_ns, std::move(cb));
    }
    void cancel(uint64_t id);

    // Watches a host descriptor. Returns once the loop will poll it.
    void watch(int fd, short events, FdCallback cb);
    void set_events(int fd, short events);
    // After unwatch returns (from any thread) the descriptor's callback is
    // not running and will not run again, so its owner may close it.
    void unwatch(int fd);

    // Runs fn on the loop thread and waits for it (runs it at once in
    // stepped mode or when already on the loop thread).
    void run_on_loop(const Callback& fn);

    void wake();
    // A wake-up that may wait while this thread holds wake-ups back (see
    // hold_wakes). On the loop thread it is not needed: every pass builds
    // its poll set afresh.
    void wake_soon();
    // While a thread holds them back, its wake_soon() calls are owed and go
    // out as one wake() when it lets go, or at flush_wakes(). The foreground
    // holds them while it holds the interrupt gate, so the loop thread is not
    // woken only to block on the gate.
    void hold_wakes();
    void release_wakes();
    void flush_wakes();
    bool on_loop_thread() const;

    // Threaded mode: start and stop the loop thread. `after_pass` runs after
    // every pass of the loop and is told whether the pass was quiet.
    void start(PassHook after_pass);
    void stop();

    // Stepped mode.
    // Time of the earliest scheduled event, or -1 if none.
    int64_t next_event_ns() const;
    // Advances virtual time to the earliest event and runs every event due
    // then. Returns false when nothing is scheduled.
    bool run_next();
    // Runs every event due up to `when_ns` and sets the time there.
    void run_until(int64_t when_ns, const Callback& after_each);
    // A host that stalls: time moves on by `ns` and nothing runs, so what
    // fell due meanwhile runs late, at the next run_next().
    void stall(int64_t ns);

  private:
    struct Timer {
        uint64_t id;
        Callback cb;
        bool quiet;
    };
    struct Watch {
        short events;
        std::shared_ptr<FdCallback> cb;
    };

    void thread_main();
    uint64_t add_timer(int64_t when_ns, Callback cb, bool quiet);
    void arm_timerfd_locked();
    // Pops and runs every timer due at or before `now`. Returns true if any
    // of them was not quiet.
    bool run_due_timers(int64_t now);

    const bool stepped_;
    mutable std::mutex mutex_;
    std::multimap<int64_t, Timer> timers_;
    std::map<int, Watch> watches_;
    uint64_t next_id_ = 1;
    int64_t virtual_now_ = 0;

    int wake_fd_ = -1;
    int timer_fd_ = -1;
    // The time the timerfd is armed for; 0 while it is disarmed.
    int64_t armed_ns_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::thread::id> loop_thread_id_{};
    PassHook after_pass_;
    // Held while callbacks of one pass run, so unwatch can wait them out.
    std::mutex dispatch_mutex_;
};

}  // namespace pc
