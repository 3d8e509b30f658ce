// Register-level operations on one 8250-family UART, shared by the standard
// ports and the multi-port boards.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace serial {

// Inline: the interrupt service makes two or three of these per byte.
inline uint8_t uart_in(uint16_t base, uint16_t reg) {
    return pc::machine().io().in8(uint16_t(base + reg));
}
inline void uart_out(uint16_t base, uint16_t reg, uint8_t value) {
    pc::machine().io().out8(uint16_t(base + reg), value);
}

// 1 when a UART answers at the base address, else 0.
int uart_present(uint16_t base);
// 1 on a Micro Channel machine, else 0.
int is_micro_channel();

// Line control, modem control, divisor low and divisor high, in this order.
int uart_save_regs(uint16_t base, uint8_t saved[4]);
int uart_restore_regs(uint16_t base, const uint8_t saved[4]);

// Modes of uart_enable_ints: a board may want OUT1 and OUT2 other than a
// standard COM card's OUT2 gate.
constexpr uint16_t UART_MODE_OUT1_ON = 0x08;
constexpr uint16_t UART_MODE_OUT1_OFF = 0x04;
constexpr uint16_t UART_MODE_OUT2_ON = 0x02;
constexpr uint16_t UART_MODE_OUT2_OFF = 0x01;

// Switches every interrupt cause on, enables and clears the FIFOs and
// drains what is pending. `old_ier`, when given, receives the interrupt
// enable register as found.
void uart_enable_ints(uint16_t base, uint8_t* old_ier, uint16_t mode);
// Switches the interrupts off, clears the FIFOs, lets the transmitter run
// empty and puts `ier` back.
void uart_disable_ints(uint16_t base, uint8_t ier);

// Waits until the line status shows every bit of `bits`, idling the CPU,
// for at most `limit_ns` of machine time. Returns whether it saw them.
bool uart_wait_status(uint16_t base, uint8_t bits, int64_t limit_ns);

}  // namespace serial
