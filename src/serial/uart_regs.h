// Register offsets and bits of the 8250-family UART, as the driver uses them.
#pragma once

#include <cstdint>

namespace serial::uart {

// Offsets from the base address.
constexpr uint16_t RBR = 0;  // receive buffer (read), transmit holding (write)
constexpr uint16_t THR = 0;
constexpr uint16_t DLL = 0;  // divisor low while LCR_DLAB is set
constexpr uint16_t IER = 1;
constexpr uint16_t DLM = 1;  // divisor high while LCR_DLAB is set
constexpr uint16_t IIR = 2;  // interrupt identification (read)
constexpr uint16_t FCR = 2;  // FIFO control (write)
constexpr uint16_t LCR = 3;
constexpr uint16_t MCR = 4;
constexpr uint16_t LSR = 5;
constexpr uint16_t MSR = 6;

constexpr uint8_t IER_RX_DATA = 0x01;
constexpr uint8_t IER_ALL = 0x0F;  // received data, THR empty, line status, modem status

constexpr uint8_t IIR_NONE = 0x01;  // no interrupt pending
constexpr uint8_t IIR_CAUSE = 0x06;
constexpr uint8_t IIR_RX_DATA = 0x04;   // cause bits: received data or time-out
constexpr uint8_t IIR_NOT_UART = 0x30;  // both set where nothing answers

constexpr uint8_t FCR_ENABLE_CLEAR_BOTH = 0x07;  // FIFOs on, both cleared, trigger 1
constexpr uint8_t FCR_CLEAR_BOTH = 0x06;
// FIFOs on, receive FIFO cleared: bit 1 resets the receiver, bit 2 the
// transmitter, whose byte in progress must not be lost.
constexpr uint8_t FCR_CLEAR_RX = 0x03;
// FIFOs on, transmit FIFO cleared; the receive FIFO is left alone.
constexpr uint8_t FCR_CLEAR_TX = 0x05;

constexpr uint8_t LCR_WORD = 0x03;
constexpr uint8_t LCR_STOP = 0x04;
constexpr uint8_t LCR_PARITY = 0x38;
constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t LCR_DLAB = 0x80;

constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;

constexpr uint8_t LSR_DR = 0x01;
constexpr uint8_t LSR_THRE = 0x20;
constexpr uint8_t LSR_TEMT = 0x40;

constexpr uint8_t MSR_DCTS = 0x01;
constexpr uint8_t MSR_DDSR = 0x02;
constexpr uint8_t MSR_DDCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_DCD = 0x80;

}  // namespace serial::uart
