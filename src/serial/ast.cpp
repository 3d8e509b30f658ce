#include "serial/ast.h"

#include "codes/result_codes.h"
#include "pc/machine.h"
#include "serial/board_record.h"
#include "serial/isr.h"
#include "serial/uart_ops.h"

namespace serial {

namespace {

struct AstPort {
    uint16_t base;
    uint16_t irq;
    uint16_t status_port;
    uint16_t rearm_port;
    uint16_t index;
};

constexpr AstPort kAstTable[kAstPorts] = {
    {0x2A0, 3, 0x2BF, 0x2F3, 0}, {0x2A8, 3, 0x2BF, 0x2F3, 1}, {0x2B0, 3, 0x2BF, 0x2F3, 2},
    {0x2B8, 3, 0x2BF, 0x2F3, 3}, {0x1A0, 4, 0x1BF, 0x2F4, 0}, {0x1A8, 4, 0x1BF, 0x2F4, 1},
    {0x1B0, 4, 0x1BF, 0x2F4, 2}, {0x1B8, 4, 0x1BF, 0x2F4, 3},
};

constexpr uint16_t kAstId = 1;
// Bit 7 of the status register selects the board's shared interrupt.
constexpr uint8_t kSharedInterrupt = 0x80;
// Only the low four bits of the status register count: a clear bit is a
// UART that wants service.
constexpr uint8_t kStatusBits = 0x0F;
// OUT1 and OUT2 off: the board routes the interrupts itself.
constexpr uint16_t kEnableMode = UART_MODE_OUT1_OFF | UART_MODE_OUT2_OFF;

void select_shared_interrupt(const BoardRecord& r) {
    pc::machine().io().out8(r.status_port, kSharedInterrupt);
}

constexpr BoardKind kAst = {ast_service, kEnableMode, nullptr, select_shared_interrupt};

}  // namespace

PortControlBlock* ast_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                           int16_t* status) {
    if (port >= kAstPorts) return board_refuse(codes::PXCINVALIDPORT, status);
    const AstPort& p = kAstTable[port];
    return board_open(kAst, {port, p.base, p.irq, p.status_port, p.index, kAstId, p.rearm_port},
                      rx_size, tx_size, options, status);
}

void ast_close(PortControlBlock* block, uint16_t close_flags) {
    if (block) board_close(block, close_flags, kAstTable[block->port].index);
}

int ast_service(void* head) {
    const auto& r = *static_cast<const BoardRecord*>(head);
    int result = board_serve(
        r,
        [](const BoardRecord& record) {
            return uint32_t(~pc::machine().io().in8(record.status_port) & kStatusBits);
        },
        port_service);
    pc::machine().io().out8(r.aux, 0);
    return result;
}

}  // namespace serial
