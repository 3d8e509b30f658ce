// The application's timer and wait functions.
#include "api/functions.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "modem/clock_wait.h"
#include "modem/timers.h"

namespace api {

using namespace codes;

using modem::TimerSlot;
using runtime::Args;
using runtime::Value;

namespace {

// Sets the count and attaches a running record to the slot. A slot that has a record already keeps
// it and takes the new count, but the call gives PXCNOMEMORY.
Value create_timer(Args& a) {
    TimerSlot* slot = modem::timer_slot(a.integer(1));
    if (!slot) return Value::integer(PXCINVALIDPARAMETER);
    // Stored before tmr_create gets the address, so the new timer starts from this value.
    slot->count.store(a.long_(2), std::memory_order_release);
    if (slot->record) return Value::integer(PXCNOMEMORY);
    slot->record = modem::tmr_create(&slot->count);
    return Value::integer(slot->record ? PXCSUCCESSFUL : PXCNOMEMORY);
}

Value restart_timer(Args& a) {
    TimerSlot* slot = modem::timer_slot(a.integer(1));
    if (!slot || !slot->record) return Value();
    // The count first: the handler must not see the timer running on the old one.
    slot->count.store(a.long_(2), std::memory_order_release);
    slot->record->running.store(1, std::memory_order_release);
    return Value();
}

Value stop_timer(Args& a) {
    TimerSlot* slot = modem::timer_slot(a.integer(1));
    // Count and record both stay, so the timer can still be read and restarted.
    if (slot && slot->record) slot->record->running.store(0, std::memory_order_release);
    return Value();
}

Value read_timer(Args& a) {
    TimerSlot* slot = modem::timer_slot(a.integer(1));
    if (!slot) return Value();
    // The count is read with interrupts off; a return added before int_enable would leave them
    // off.
    modem::int_disable();
    int32_t count = slot->count.load(std::memory_order_acquire);
    modem::int_enable();
    return Value::long_(count);
}

Value destroy_timer(Args& a) {
    TimerSlot* slot = modem::timer_slot(a.integer(1));
    if (slot && slot->record) {
        modem::tmr_destroy(slot->record);
        // Without this the slot would point at a destroyed record. With null, stop, restart and a
        // second destroy do nothing, and create can use the slot again.
        slot->record = nullptr;
    }
    return Value();
}

Value destroy_all_timers(Args&) {
    modem::tmr_destroy_all();
    // tmr_destroy_all is not given the slots, so their pointers are dropped here; the counts stay
    // readable.
    for (int n = 0; n < modem::kTimerSlots; ++n) modem::timer_slot(n)->record = nullptr;
    return Value();
}

Value wait_ticks(Args& a) {
    // Only the low 16 bits count: 65537 waits as 1.
    modem::tick_delay(uint16_t(a.long_(1)));
    return Value();
}

}  // namespace

void register_timers(Registry& r) {
    r.add("PXCRTTIMER", create_timer);
    r.add("PXRESTRTTM", restart_timer);
    r.add("PXSTOPTM", stop_timer);
    r.add("PXGTIMER", read_timer);
    r.add("PXDSYTIMER", destroy_timer);
    r.add("PXDALTIMER", destroy_all_timers);
    r.add("PXWAIT", wait_ticks);
}

}  // namespace api
