// Count-down timers driven by the user timer-tick interrupt (1Ch), and the
// application's 25 timer slots.
//
// The tick handler is hooked exactly while the timer list is non-empty. It
// walks the list at interrupt time; the foreground changes the list only with
// interrupts disabled.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/memory.h"

namespace modem {

struct TimerRecord;
// Called by the tick handler, at interrupt time, when a count reaches 0.
using TimerCompletion = void (*)(TimerRecord&);

struct TimerRecord {
    std::atomic<TimerRecord*> next{nullptr};  // null at the tail
    TimerRecord* previous = nullptr;          // null at the head
    // The count the handler decrements; it belongs to the timer's creator.
    std::atomic<int32_t>* count = nullptr;
    std::atomic<uint16_t> running{0};  // 1 while counting
    TimerCompletion completion = nullptr;
};

// Creates, links and starts a timer on `count`; null when out of memory.
TimerRecord* tmr_create(std::atomic<int32_t>* count);
// Unlinks and frees the record.
void tmr_destroy(TimerRecord* record);
// Empties the list, frees its records and unhooks.
void tmr_destroy_all();
// 1 installs the tick handler on interrupt 1Ch, 0 puts back the vector
// found before. A second install, or a remove while not hooked, does nothing.
void tmr_hook(int install);
// Where the tick handler sits (interrupt 1Ch points here while hooked).
pc::FarPtr tmr_handler_address();

constexpr int kTimerSlots = 25;

struct TimerSlot {
    TimerRecord* record = nullptr;  // null: the slot is free
    std::atomic<int32_t> count{0};  // the slot's timer counts this down
};

// Slot 0-24, or null for any other number.
TimerSlot* timer_slot(int number);

}  // namespace modem
