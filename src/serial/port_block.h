// The port control block and its byte queues.
//
// Words that the foreground and the interrupt service share are atomics, so
// single reads and single bit changes are indivisible; queue updates run with
// interrupts disabled from the first test to the last store.
#pragma once

#include <atomic>
#include <cstdint>

#include "codes/result_codes.h"

namespace serial {

// ByteQueue flags
constexpr uint16_t QF_EMPTY = 0x0001;
constexpr uint16_t QF_FULL = 0x0002;

struct ByteQueue {
    std::atomic<uint16_t> flags{QF_EMPTY};
    std::atomic<uint16_t> count{0};
    uint16_t size = 0;
    uint8_t* read_ptr = nullptr;
    uint8_t* write_ptr = nullptr;
    uint8_t* buffer = nullptr;

    bool empty() const { return flags.load(std::memory_order_acquire) & QF_EMPTY; }
    bool full() const { return flags.load(std::memory_order_acquire) & QF_FULL; }
};

// Port flags
constexpr uint16_t PF_MCA = 0x0001;
constexpr uint16_t PF_CARRIER_LOST = 0x0002;
constexpr uint16_t PF_TX_ACTIVE = 0x0004;
// The receive queue was full: the interrupt service left the next byte in
// the UART and switched its received-data interrupt off, so the line backs
// up instead of losing bytes; taking bytes out switches it on again.
constexpr uint16_t PF_RX_HELD = 0x0008;
constexpr uint16_t PF_BIOS = 0x0800;

// Flow word
constexpr uint16_t FL_XONXOFF = 0x0001;
constexpr uint16_t FL_RTSCTS = 0x0002;
constexpr uint16_t FL_DTRDSR = 0x0004;
constexpr uint16_t FL_CD = 0x0008;
constexpr uint16_t FL_HELD_XOFF = 0x0010;
constexpr uint16_t FL_HELD_CTS = 0x0020;
constexpr uint16_t FL_HELD_DSR = 0x0040;
constexpr uint16_t FL_HELD_CD = 0x0080;
constexpr uint16_t FL_XOFF_SENT = 0x0100;
constexpr uint16_t FL_RTS_UP = 0x0200;
constexpr uint16_t FL_DTR_UP = 0x0400;
constexpr uint16_t FL_XON_PENDING = 0x0800;
constexpr uint16_t FL_XOFF_PENDING = 0x1000;
constexpr uint16_t FL_HELD_ANY = 0x00F0;
constexpr uint16_t FL_HELD_HARDWARE = 0x00E0;

struct PortControlBlock {
    PortControlBlock* next = nullptr;
    uint16_t port = 0;
    std::atomic<uint16_t> flags{0};
    std::atomic<uint16_t> flow{0};
    uint16_t io_base = 0;
    uint8_t saved_regs[4] = {};  // LCR, MCR, DLL, DLM as found at open
    uint8_t saved_ier = 0;
    uint16_t slot = 0;
    ByteQueue tx_queue;
    ByteQueue rx_queue;
    uint16_t irq = 0;
    uint16_t irq_was_masked = 0;
    uint16_t rx_high_mark = 0;
    uint16_t rx_low_mark = 0;
    uint16_t xon_char = 0;
    uint16_t xoff_char = 0;

    void set_flags(uint16_t bits) { flags.fetch_or(bits, std::memory_order_acq_rel); }
    void clear_flags(uint16_t bits) { flags.fetch_and(uint16_t(~bits), std::memory_order_acq_rel); }
    bool has_flags(uint16_t bits) const { return flags.load(std::memory_order_acquire) & bits; }
    void set_flow(uint16_t bits) { flow.fetch_or(bits, std::memory_order_acq_rel); }
    void clear_flow(uint16_t bits) { flow.fetch_and(uint16_t(~bits), std::memory_order_acq_rel); }
    bool has_flow(uint16_t bits) const { return flow.load(std::memory_order_acquire) & bits; }
};

// Sets up an empty queue over a buffer of `size` bytes.
void queue_init(ByteQueue& q, uint8_t* buffer, uint16_t size);
// PXCSUCCESSFUL, or PXCQUEUEISFULL with nothing changed.
int16_t queue_put(ByteQueue& q, uint8_t byte);
// The byte 0-255, or PXCQUEUEISEMPTY with nothing changed.
int16_t queue_get(ByteQueue& q);
// The same two for a caller that holds interrupts off already: the
// interrupt service, which moves every byte of a stream through them, and
// the sections that test and update under one InterruptsOff.
inline int16_t queue_put_masked(ByteQueue& q, uint8_t byte) {
    uint16_t f = q.flags.load(std::memory_order_relaxed);
    if (f & QF_FULL) return codes::PXCQUEUEISFULL;
    *q.write_ptr = byte;
    if (++q.write_ptr - q.buffer == q.size) q.write_ptr = q.buffer;
    f &= ~QF_EMPTY;
    if (q.write_ptr == q.read_ptr) f |= QF_FULL;
    q.count.fetch_add(1, std::memory_order_release);
    q.flags.store(f, std::memory_order_release);
    return codes::PXCSUCCESSFUL;
}
inline int16_t queue_get_masked(ByteQueue& q) {
    uint16_t f = q.flags.load(std::memory_order_relaxed);
    if (f & QF_EMPTY) return codes::PXCQUEUEISEMPTY;
    const uint8_t byte = *q.read_ptr;
    if (++q.read_ptr - q.buffer == q.size) q.read_ptr = q.buffer;
    f &= ~QF_FULL;
    if (q.read_ptr == q.write_ptr) f |= QF_EMPTY;
    q.count.fetch_sub(1, std::memory_order_release);
    q.flags.store(f, std::memory_order_release);
    return byte;
}
// All `n` bytes in order, as n queue_put calls would add them, or, when they
// do not all fit, PXCQUEUEISFULL with nothing changed.
int16_t queue_put_run(ByteQueue& q, const uint8_t* data, uint16_t n);
// Up to `max` bytes, oldest first, into `dest`, as that many queue_get calls
// would take them; the number taken.
uint16_t queue_get_run(ByteQueue& q, uint8_t* dest, uint16_t max);
// The byte `offset` places after the oldest (offset below the count),
// left in the queue. Only the foreground takes from a receive queue, so the
// bytes below a count it has read stay where they are while the interrupt
// service adds behind them: looking at them needs no interrupts off.
inline uint8_t queue_peek(const ByteQueue& q, uint16_t offset) {
    uint32_t at = uint32_t(q.read_ptr - q.buffer) + offset;
    if (at >= q.size) at -= q.size;
    return q.buffer[at];
}
// Takes the `n` oldest bytes (at most the count) without copying them, as
// that many queue_get calls would; the number taken.
uint16_t queue_drop(ByteQueue& q, uint16_t n);
// Empties the queue.
void queue_flush(ByteQueue& q);

// The flow-control marks: 70 and 30 per cent of the receive size.
uint16_t queue_high_mark(uint16_t size);
uint16_t queue_low_mark(uint16_t size);

// A zero-filled block from the runtime's memory manager, or null.
PortControlBlock* port_block_new();
void port_block_free(PortControlBlock* block);

}  // namespace serial
