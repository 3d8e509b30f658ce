#include "serial/digi.h"

#include "codes/result_codes.h"
#include "pc/machine.h"
#include "serial/board_record.h"
#include "serial/isr.h"
#include "serial/resident.h"
#include "serial/uart_ops.h"

namespace serial {

namespace {

constexpr uint16_t kSixteenPortId = 0x6FE4;
constexpr uint16_t kEightBitIds[] = {0x6FE5, 0x6FE6};
constexpr uint8_t kIsaNone = 0xFF;
// The ISA status value carries the position in its low three bits on an
// 8-port board; a 16-port board gives all four, and a second board
// answering the same register gives 16 and up.
constexpr uint16_t kEightPortMask = 0x07;
constexpr uint16_t kWideMask = 0x1F;
constexpr int kEightPorts = 8;

// Positions 8 and up exist only on a 16-port board, so a slot with one of
// them open reads the status value through the wide mask.
uint16_t mask_for(uint16_t count, uint16_t index) {
    return count >= kEightPorts || index >= kEightPorts ? kWideMask : kEightPortMask;
}

void widen_mask(BoardRecord& r, uint16_t count, uint16_t index) {
    if (mask_for(count, index) == kWideMask) r.aux = kWideMask;
}

constexpr BoardKind kIsa = {digi_isa_service, 0, widen_mask, nullptr};
constexpr BoardKind kMca8 = {digi_mca8_service, 0, widen_mask, nullptr};
constexpr BoardKind kMca16 = {digi_mca16_service, 0, widen_mask, nullptr};

const BoardKind& kind_of(uint16_t id) {
    if (id == kSixteenPortId) return kMca16;
    for (uint16_t eight_bit : kEightBitIds)
        if (id == eight_bit) return kMca8;
    return kIsa;
}

}  // namespace

PortControlBlock* digi_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                            int16_t* status) {
    if (port >= kDigiPorts) return board_refuse(codes::PXCINVALIDPORT, status);
    DigiTables& t = resident().digi;
    if (t.scan_pending && is_micro_channel()) {
        digi_scan_adapters();
        t.scan_pending = 0;
    }
    const uint16_t index = t.index[port];
    return board_open(kind_of(t.id[port]),
                      {port, t.base[port], t.irq[port], t.status_port[port], index, t.id[port],
                       mask_for(1, index)},
                      rx_size, tx_size, options, status);
}

void digi_close(PortControlBlock* block, uint16_t close_flags) {
    if (block) board_close(block, close_flags, resident().digi.index[block->port]);
}

int digi_isa_service(void* head) {
    const auto& r = *static_cast<const BoardRecord*>(head);
    const uint8_t value = pc::machine().io().in8(r.status_port);
    if (value == kIsaNone) return 0;
    const uint16_t i = value & r.aux;
    PortControlBlock* b = i < kBoardPositions ? r.ports[i] : nullptr;
    return b ? port_service(*b) : 0;
}

int digi_mca8_service(void* head) {
    return board_serve(
        *static_cast<const BoardRecord*>(head),
        [](const BoardRecord& r) { return uint32_t(pc::machine().io().in8(r.status_port)); },
        port_service_plain);
}

int digi_mca16_service(void* head) {
    return board_serve(
        *static_cast<const BoardRecord*>(head),
        [](const BoardRecord& r) { return uint32_t(pc::machine().io().in16(r.status_port)); },
        port_service_plain);
}

}  // namespace serial
