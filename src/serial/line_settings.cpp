/*
 * Programs and reads back a port's speed, parity, data bits, stop bits and break. A BIOS port
 * takes its line setting as a whole in one BIOS call, so com_set_line hands it to bios_set_line,
 * and the setters for single fields refuse or do nothing there. On a UART port each of those
 * setters reads the line control register, changes its own field and writes the other bits back.
 * Speeds go through one table that leads from a rate to its divisor and BIOS codes, and from a
 * divisor back to the rate.
 */
#include "serial/line_settings.h"

#include <array>

#include "codes/result_codes.h"
#include "serial/bios_port.h"
#include "serial/driver.h"
#include "serial/interrupts.h"
#include "serial/uart_ops.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {

constexpr uint16_t N = kNoBiosCode;
// Apart from the 134 row, whose 857 fits 134.5, the divisor is 115200 / speed rounded to the
// nearest whole number: 2000 gives 57.6, stored as 58. The divisors are all different, so a lookup
// by divisor has one answer.
constexpr std::array<SpeedRow, 19> kSpeeds{{
    {50, 2304, N, N},    {75, 1536, N, N},    {110, 1047, 0x00, 0}, {134, 857, N, N},
    {150, 768, 0x20, 1}, {300, 384, 0x40, 2}, {600, 192, 0x60, 3},  {1200, 96, 0x80, 4},
    {1800, 64, N, N},    {2000, 58, N, N},    {2400, 48, 0xA0, 5},  {3600, 32, N, N},
    {4800, 24, 0xC0, 6}, {7200, 16, N, N},    {9600, 12, 0xE0, 7},  {19200, 6, N, 8},
    {38400, 3, N, N},    {57600, 2, N, N},    {115200, 1, N, N},
}};

// The values are the parity bits as they sit in the line control register, so they go in
// unshifted. Odd and even have the same place in the init byte of int 14h AH=00h.
constexpr uint16_t kParityNone = 0x00, kParityOdd = 0x08, kParityEven = 0x18, kParityMark = 0x28,
                   kParitySpace = 0x38;
constexpr uint32_t kBiosTopSpeed = 19200;
constexpr uint16_t kBiosDataBits = 7;

int16_t bios_set_line(PortControlBlock& b, uint32_t speed, uint16_t parity, uint16_t data_bits,
                      uint16_t stop_bits) {
    if (speed > kBiosTopSpeed) return codes::PXCINVALIDPARAMETER;
    const std::optional<SpeedRow> row = speed_by_rate(speed);
    // The plain init byte has no code for 19200, for 5 or 6 data bits, or for mark and space
    // parity, so these go through the extended call.
    const bool extended = speed == kBiosTopSpeed || data_bits == 5 || data_bits == 6 ||
                          parity == kParityMark || parity == kParitySpace;
    if (extended) {
        // On a BIOS port io_base carries the speed, not an address. The test against kBiosTopSpeed
        // ensures that it fits 16 bits.
        b.io_base = uint16_t(speed);
        uint8_t parity_code;
        switch (parity) {
            case kParityNone:
                parity_code = 0;
                break;
            case kParityOdd:
                parity_code = 1;
                break;
            case kParityEven:
                parity_code = 2;
                break;
            case kParityMark:
                parity_code = 3;
                break;
            case kParitySpace:
                parity_code = 4;
                break;
            default:
                return codes::PXCINVALIDPARAMETER;
        }
        if (!row || row->ext_code == kNoBiosCode) return codes::PXCINVALIDPARAMETER;
        pc::Regs r;
        // 19200 with no parity, 8 data bits and one stop bit ends as BH=0, BL=0, CH=3, CL=8.
        r.set_bh(parity_code);
        r.set_bl(stop_bits == 2 ? 1 : 0);
        r.set_ch(uint8_t(data_bits - 5));
        r.set_cl(uint8_t(row->ext_code));
        bios::call(b, bios::kExtendedInit, 0, r);
        return codes::PXCSUCCESSFUL;
    }
    b.io_base = uint16_t(speed);
    if (!row || row->bios_code == kNoBiosCode) return codes::PXCINVALIDPARAMETER;
    // The fields are ORed into one byte: 9600, even parity, 8 data bits and one stop bit give 0xE0
    // | 0x18 | 0x03 = 0xFB.
    uint8_t code = uint8_t(row->bios_code);
    if (parity == kParityOdd || parity == kParityEven) code |= uint8_t(parity);
    if (stop_bits == 2) code |= 0x04;
    if (data_bits == 7) code |= 0x02;
    if (data_bits == 8) code |= 0x03;
    bios::call(b, bios::kInit, code);
    return codes::PXCSUCCESSFUL;
}

uint8_t lcr(const PortControlBlock& b) {
    return uart_in(b.io_base, uart::LCR);
}
void set_lcr(const PortControlBlock& b, uint8_t v) {
    uart_out(b.io_base, uart::LCR, v);
}

}  // namespace

std::optional<SpeedRow> speed_by_rate(uint32_t speed) {
    for (const SpeedRow& r : kSpeeds)
        if (r.speed == speed) return r;
    return std::nullopt;
}

std::optional<SpeedRow> speed_by_divisor(uint16_t divisor) {
    for (const SpeedRow& r : kSpeeds)
        if (r.divisor == divisor) return r;
    return std::nullopt;
}

int16_t com_set_line(PortControlBlock& b, uint32_t speed, uint16_t parity, uint16_t data_bits,
                     uint16_t stop_bits) {
    if (bios::is_bios(b)) return bios_set_line(b, speed, parity, data_bits, stop_bits);
    com_set_speed(b, speed);
    com_set_parity(b, parity);
    com_set_data_bits(b, data_bits);
    com_set_stop_bits(b, stop_bits);
    return codes::PXCSUCCESSFUL;
}

int16_t com_set_speed(PortControlBlock& b, uint32_t speed) {
    const std::optional<SpeedRow> row = speed_by_rate(speed);
    if (!row) return codes::PXCINVALIDPARAMETER;
    // The table is asked first, so a BIOS port still reports an unknown speed as an invalid
    // parameter and only a known one as not available.
    if (bios::is_bios(b)) return codes::PXCFEATURENOTAVAILABLE;
    // While the divisor latch is selected, offset 0 is not the receive
    // buffer: the interrupt service must not run in between.
    InterruptsOff off;
    const uint8_t v = lcr(b);
    set_lcr(b, uint8_t(v | uart::LCR_DLAB));
    // The divisor goes out in two halves: 300 has 384 = 0x0180, so the low latch gets 0x80 and the
    // high latch 0x01.
    uart_out(b.io_base, uart::DLL, uint8_t(row->divisor));
    uart_out(b.io_base, uart::DLM, uint8_t(row->divisor >> 8));
    set_lcr(b, uint8_t(v & ~uart::LCR_DLAB));
    return codes::PXCSUCCESSFUL;
}

void com_set_parity(PortControlBlock& b, uint16_t parity) {
    if (bios::is_bios(b)) return;
    // Only the parity field: a stray value must not reach the break or
    // divisor-latch bits.
    set_lcr(b, uint8_t((lcr(b) & ~uart::LCR_PARITY) | (parity & uart::LCR_PARITY)));
}

void com_set_data_bits(PortControlBlock& b, uint16_t data_bits) {
    if (bios::is_bios(b)) return;
    // The field holds the count less 5, so 8 bits are stored as 3. The mask keeps a count outside
    // 5 to 8 from spilling into the neighbouring bits.
    set_lcr(b, uint8_t((lcr(b) & ~uart::LCR_WORD) | ((data_bits - 5) & uart::LCR_WORD)));
}

void com_set_stop_bits(PortControlBlock& b, uint16_t stop_bits) {
    if (bios::is_bios(b)) return;
    const uint8_t v = uint8_t(lcr(b) & ~uart::LCR_STOP);
    set_lcr(b, stop_bits == 1 ? v : uint8_t(v | uart::LCR_STOP));
}

// Answers 0xFFFFFFFF for a BIOS port, and 0 when the UART holds a divisor that has no row in the
// table.
uint32_t com_get_speed(PortControlBlock& b) {
    if (bios::is_bios(b)) return 0xFFFFFFFFu;
    uint16_t divisor;
    {
        // The latch hides the receive buffer here too, so interrupts stay off until the line
        // control register is back. The table search runs after the block, with this hold on
        // interrupts released.
        InterruptsOff off;
        const uint8_t v = lcr(b);
        set_lcr(b, uint8_t(v | uart::LCR_DLAB));
        const uint8_t high = uart_in(b.io_base, uart::DLM);
        const uint8_t low = uart_in(b.io_base, uart::DLL);
        set_lcr(b, uint8_t(v & ~uart::LCR_DLAB));
        divisor = uint16_t(high << 8 | low);
    }
    const std::optional<SpeedRow> row = speed_by_divisor(divisor);
    return row ? row->speed : 0;
}

uint16_t com_get_parity(PortControlBlock& b) {
    return bios::is_bios(b) ? 0 : uint16_t(lcr(b) & uart::LCR_PARITY);
}

uint16_t com_get_data_bits(PortControlBlock& b) {
    return bios::is_bios(b) ? kBiosDataBits : uint16_t((lcr(b) & uart::LCR_WORD) + 5);
}

// Returns the break state from before the call, 1 for on, so a caller can put it back. A BIOS port
// is left alone and gives 0.
int com_set_break(PortControlBlock& b, bool on) {
    if (bios::is_bios(b)) return 0;
    const uint8_t v = lcr(b);
    set_lcr(b, on ? uint8_t(v | uart::LCR_BREAK) : uint8_t(v & ~uart::LCR_BREAK));
    return (v & uart::LCR_BREAK) ? 1 : 0;
}

}  // namespace serial
