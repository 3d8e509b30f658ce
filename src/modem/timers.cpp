/*
 * Keeps countdown timers in a doubly linked list that a native interrupt handler walks on each
 * clock tick. Creating the first record hooks the timer vector and destroying the last one
 * restores it. Foreground code changes links with interrupts disabled and publishes them through
 * atomics, as the handler may run between any two steps. All state belongs to one machine: it is
 * set up on first use and dropped when that machine shuts down.
 */
#include "modem/timers.h"

#include <array>
#include <memory>
#include <new>

#include "modem/clock_wait.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"

namespace modem {

namespace {

constexpr uint8_t kTimerVector = 0x1C;

// The library's timer data. It lasts for one run of the program: when the
// machine it ran on shuts down, the program has ended and its timers with it.
struct TimerState {
    // The handler starts here, so a record is stored with release order after its fields are
    // filled in.
    std::atomic<TimerRecord*> head{nullptr};
    // Used for appending and unlinking; the handler does not read it.
    TimerRecord* tail = nullptr;
    // The vector found before hooking, as a dword; 0 while not hooked.
    std::atomic<uint32_t> saved_vector{0};
    std::array<TimerSlot, kTimerSlots> slots;
    pc::Machine* machine = nullptr;
    pc::FarPtr handler_at;
};

TimerState& state() {
    static TimerState s;
    return s;
}

// Records are built by placement new in runtime heap memory, so the destructor is called by hand
// before the block goes back.
void free_record(TimerRecord* record) {
    record->~TimerRecord();
    runtime::mem_free(record);
}

// Frees the records and clears the state without touching the vector or the machine, which is
// either shutting down or already replaced.
void end_run() {
    TimerState& s = state();
    for (TimerRecord* t = s.head.load(std::memory_order_relaxed); t;) {
        TimerRecord* next = t->next.load(std::memory_order_relaxed);
        free_record(t);
        t = next;
    }
    s.head.store(nullptr, std::memory_order_relaxed);
    s.tail = nullptr;
    s.saved_vector.store(0, std::memory_order_relaxed);
    for (auto& slot : s.slots) {
        slot.record = nullptr;
        slot.count.store(0, std::memory_order_relaxed);
    }
    s.machine = nullptr;
    s.handler_at = {};
}

void tick_handler(pc::Regs& regs) {
    TimerState& s = state();
    for (TimerRecord* t = s.head.load(std::memory_order_acquire); t;
         t = t->next.load(std::memory_order_acquire)) {
        if (t->running.load(std::memory_order_acquire) != 1) continue;
        // fetch_sub returns the old value, so a count of 1 expires on this tick, while a count of
        // 0 becomes -1 and does not fire.
        if (t->count->fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) {
            t->running.store(0, std::memory_order_release);
            // The loop reads this record's next link after the completion returns, so a completion
            // must not free its own record.
            if (t->completion) t->completion(*t);
        }
    }
    // Passes the tick on to the handler that was there before, which would otherwise stop running
    // while timers exist.
    uint32_t previous = s.saved_vector.load(std::memory_order_acquire);
    if (previous) pc::machine().cpu().call_far(pc::FarPtr::from_dword(previous), regs);
}

class TimerRun : public pc::Device {
  public:
    void boot(pc::Machine&) override {}
    void shutdown() override { end_run(); }
};

// Starts the library's timer data afresh on a machine it has not run on.
TimerState& current() {
    TimerState& s = state();
    pc::Machine& m = pc::machine();
    // end_run clears this pointer at shutdown, so a later machine at the same address is still set
    // up afresh.
    if (s.machine == &m) return s;
    end_run();
    s.machine = &m;
    s.handler_at = m.code().allocate(16);
    m.natives().place(s.handler_at, tick_handler);
    m.add_device(std::make_shared<TimerRun>());
    return s;
}

}  // namespace

TimerRecord* tmr_create(std::atomic<int32_t>* count) {
    TimerState& s = current();
    void* block = runtime::mem_calloc(1, sizeof(TimerRecord));
    if (!block) return nullptr;
    auto* record = new (block) TimerRecord;
    // The counter stays the caller's: the handler decrements it through this pointer, so it must
    // outlive the record or at least its running time.
    record->count = count;
    if (!s.head.load(std::memory_order_relaxed)) {
        record->running.store(1, std::memory_order_relaxed);
        s.tail = record;
        // The record is in the list before the vector is hooked, so the first tick already finds
        // it.
        s.head.store(record, std::memory_order_release);
        tmr_hook(1);
        return record;
    }
    int_disable();
    record->previous = s.tail;
    record->running.store(1, std::memory_order_relaxed);
    // The new record is complete before this store makes it reachable by the handler.
    s.tail->next.store(record, std::memory_order_release);
    s.tail = record;
    int_enable();
    return record;
}

void tmr_destroy(TimerRecord* record) {
    if (!record) return;
    TimerState& s = current();
    TimerRecord* next = record->next.load(std::memory_order_relaxed);
    TimerRecord* previous = record->previous;
    // A record without neighbours is taken to be the whole list, so the vector is released before
    // the record goes.
    if (!next && !previous) {
        tmr_hook(0);
        s.head.store(nullptr, std::memory_order_release);
        s.tail = nullptr;
    } else {
        int_disable();
        if (!next) {
            previous->next.store(nullptr, std::memory_order_release);
            s.tail = previous;
        } else if (!previous) {
            next->previous = nullptr;
            s.head.store(next, std::memory_order_release);
        } else {
            previous->next.store(next, std::memory_order_release);
            next->previous = previous;
        }
        int_enable();
    }
    free_record(record);
}

void tmr_destroy_all() {
    TimerState& s = current();
    TimerRecord* head = s.head.load(std::memory_order_relaxed);
    if (!head) return;
    tmr_hook(0);
    s.head.store(nullptr, std::memory_order_release);
    s.tail = nullptr;
    // Unhooked, the handler cannot reach the records any more.
    for (TimerRecord* t = head; t;) {
        TimerRecord* next = t->next.load(std::memory_order_relaxed);
        free_record(t);
        t = next;
    }
}

void tmr_hook(int install) {
    TimerState& s = current();
    pc::Machine& m = pc::machine();
    if (install) {
        // Hooking twice would save our own handler as the previous one, and it would then call
        // itself without end.
        if (s.saved_vector.load(std::memory_order_relaxed)) return;
        pc::Regs r;
        r.ax = uint16_t(0x3500 | kTimerVector);
        m.cpu().int86(0x21, r);
        // Saved before the new vector is set, so a tick arriving right after that can already be
        // chained.
        s.saved_vector.store(pc::FarPtr{r.es, r.bx}.as_dword(), std::memory_order_release);
        r = {};
        r.ax = uint16_t(0x2500 | kTimerVector);
        r.ds = s.handler_at.seg;
        r.dx = s.handler_at.off;
        m.cpu().int86(0x21, r);
        return;
    }
    uint32_t saved = s.saved_vector.load(std::memory_order_relaxed);
    if (!saved) return;
    int_disable();
    // Each vector takes four bytes from address 0, so 0x1C lies at 0x70. Interrupts are off so
    // that no tick falls between restoring it and clearing the saved copy.
    m.memory().poke_far(uint32_t(kTimerVector) * 4, pc::FarPtr::from_dword(saved));
    s.saved_vector.store(0, std::memory_order_release);
    int_enable();
}

pc::FarPtr tmr_handler_address() {
    return current().handler_at;
}

TimerSlot* timer_slot(int number) {
    if (number < 0 || number >= kTimerSlots) return nullptr;
    return &current().slots[size_t(number)];
}

}  // namespace modem
