/*
 * Keeps the byte rings between the foreground and the interrupt service, and creates and frees
 * port blocks. Bytes enter at write_ptr and leave at read_ptr; both wrap at the buffer's end.
 * Equal pointers mean either empty or full, and only the flags tell which, so each update moves
 * pointer, count and flags together with interrupts off. The run functions share across_ring,
 * which splits a copy at the wrap.
 */
#include "serial/port_block.h"

#include <cstring>
#include <new>

#include "codes/result_codes.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "serial/interrupts.h"

namespace serial {

void queue_init(ByteQueue& q, uint8_t* buffer, uint16_t size) {
    q.flags.store(QF_EMPTY);
    q.count.store(0);
    q.size = size;
    q.buffer = q.read_ptr = q.write_ptr = buffer;
}

int16_t queue_put(ByteQueue& q, uint8_t byte) {
    InterruptsOff off;
    return queue_put_masked(q, byte);
}

int16_t queue_get(ByteQueue& q) {
    InterruptsOff off;
    return queue_get_masked(q);
}

namespace {

// Hands `copy` the n bytes of the ring from `p` on as at most two pieces,
// split at the buffer's end (where in the ring, where in the run, how many);
// the position after them.
template <typename Copy>
uint8_t* across_ring(const ByteQueue& q, uint8_t* p, uint16_t n, Copy copy) {
    // Needs n no larger than the ring. With size 8, p at place 6 and n = 5, two bytes go to the
    // end, three to the start, and the result is place 3.
    const uint16_t to_end = uint16_t(q.buffer + q.size - p);
    const uint16_t first = n < to_end ? n : to_end;
    copy(p, 0, first);
    // A run that stops exactly at the end wraps at once, so neither pointer ever rests one past
    // the buffer.
    if (first == n) return first == to_end ? q.buffer : p + n;
    copy(q.buffer, first, uint16_t(n - first));
    return q.buffer + (n - first);
}

}  // namespace

int16_t queue_put_run(ByteQueue& q, const uint8_t* data, uint16_t n) {
    // An empty run must leave here: on an empty queue the pointers would still be equal below, and
    // the queue would be marked full.
    if (n == 0) return codes::PXCSUCCESSFUL;
    InterruptsOff off;
    const uint16_t count = q.count.load(std::memory_order_relaxed);
    if (n > q.size - count) return codes::PXCQUEUEISFULL;
    q.write_ptr = across_ring(q, q.write_ptr, n, [data](uint8_t* at, uint16_t from, uint16_t len) {
        std::memcpy(at, data + from, len);
    });
    uint16_t f = q.flags.load(std::memory_order_relaxed) & ~QF_EMPTY;
    if (q.write_ptr == q.read_ptr) f |= QF_FULL;
    q.count.fetch_add(n, std::memory_order_release);
    // The flags are stored last, so a reader that sees them change also sees the new count and
    // bytes.
    q.flags.store(f, std::memory_order_release);
    return codes::PXCSUCCESSFUL;
}

namespace {

// Takes up to `max` of the oldest bytes, handing `copy` the pieces as
// across_ring() does; the flags and the count follow. The number taken.
template <typename Copy>
uint16_t take_run(ByteQueue& q, uint16_t max, Copy copy) {
    InterruptsOff off;
    const uint16_t count = q.count.load(std::memory_order_relaxed);
    const uint16_t n = max < count ? max : count;
    // Taking nothing from a full queue would otherwise find equal pointers and mark it empty.
    if (n == 0) return 0;
    q.read_ptr = across_ring(q, q.read_ptr, n, copy);
    uint16_t f = q.flags.load(std::memory_order_relaxed) & ~QF_FULL;
    if (q.read_ptr == q.write_ptr) f |= QF_EMPTY;
    q.count.fetch_sub(n, std::memory_order_release);
    q.flags.store(f, std::memory_order_release);
    return n;
}

}  // namespace

uint16_t queue_get_run(ByteQueue& q, uint8_t* dest, uint16_t max) {
    return take_run(q, max, [dest](uint8_t* at, uint16_t from, uint16_t len) {
        std::memcpy(dest + from, at, len);
    });
}

uint16_t queue_drop(ByteQueue& q, uint16_t max) {
    return take_run(q, max, [](uint8_t*, uint16_t, uint16_t) {});
}

void queue_flush(ByteQueue& q) {
    InterruptsOff off;
    q.read_ptr = q.write_ptr = q.buffer;
    q.count.store(0, std::memory_order_release);
    q.flags.store(QF_EMPTY, std::memory_order_release);
}

uint16_t queue_high_mark(uint16_t size) {
    // The product needs more than 16 bits: 1024 * 70 = 71680, which gives a mark of 716.
    return uint16_t(uint32_t(size) * 70u / 100u);
}
uint16_t queue_low_mark(uint16_t size) {
    return uint16_t(uint32_t(size) * 30u / 100u);
}

PortControlBlock* port_block_new() {
    void* p = runtime::mem_calloc(1, sizeof(PortControlBlock));
    // The memory is raw, so the block is constructed in place; port_block_free therefore runs the
    // destructor by hand before returning it. The queue buffers are not freed with the block.
    return p ? new (p) PortControlBlock() : nullptr;
}

void port_block_free(PortControlBlock* block) {
    if (!block) return;
    block->~PortControlBlock();
    runtime::mem_free(block);
}

}  // namespace serial
