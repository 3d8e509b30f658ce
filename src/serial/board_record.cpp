/*
 * Opens, serves and closes the UARTs of a multi-port board that share one interrupt slot, with a
 * BoardRecord as the slot's head. board_open starts the slot for the first port and adds later
 * ones to the live record, board_serve reads that record to find the ports to run, and board_close
 * takes a port out and tears the slot down with the last one. Changes to a record in service are
 * made with interrupts off, because the service routine reads it.
 */
#include "serial/board_record.h"

#include <bit>
#include <new>

#include "codes/result_codes.h"
#include "runtime/memory_manager.h"
#include "serial/com_open.h"
#include "serial/driver.h"
#include "serial/interrupts.h"
#include "serial/uart_ops.h"

namespace serial {

namespace {

BoardRecord* record_new() {
    void* p = runtime::mem_calloc(1, sizeof(BoardRecord));
    // mem_calloc gives raw memory, so the record is constructed in place, and record_free has to
    // undo both steps by hand.
    return p ? new (p) BoardRecord() : nullptr;
}

void record_free(BoardRecord* r) {
    r->~BoardRecord();
    runtime::mem_free(r);
}

// A live slot takes the port only when it serves the same board: the same
// service, status register and adapter.
bool slot_takes(const IrqSlot& slot, const BoardKind& kind, const BoardPortPlace& place) {
    if (!slot.head) return true;
    const auto* r = static_cast<const BoardRecord*>(slot.head);
    return slot.service == kind.service && r->status_port == place.status_port && r->id == place.id;
}

PortControlBlock* first_open_block(const BoardRecord& r) {
    for (PortControlBlock* b : r.ports)
        if (b) return b;
    return nullptr;
}

}  // namespace

PortControlBlock* board_refuse(int16_t code, int16_t* status) {
    if (status) *status = code;
    return nullptr;
}

PortControlBlock* board_open(const BoardKind& kind, const BoardPortPlace& place, uint32_t rx_size,
                             uint32_t tx_size, uint16_t options, int16_t* status) {
    int16_t ignored;
    if (!status) status = &ignored;
    if (!uart_present(place.base)) return board_refuse(codes::PXCNOUARTPRESENT, status);
    const bool mca = is_micro_channel();
    const int k = irq_slot_choose(place.irq);
    if (k < 0 || !slot_takes(irq_slot(k), kind, place))
        return board_refuse(codes::PXCNOINTAVAILABLE, status);
    IrqSlot& slot = irq_slot(k);
    const bool new_slot = slot.count == 0;
    BoardRecord* record = new_slot ? record_new() : static_cast<BoardRecord*>(slot.head);
    if (!record) return board_refuse(codes::PXCNOMEMORY, status);
    PortControlBlock* b = port_open_block({place.port, uint16_t(k), place.base, place.irq, mca},
                                          rx_size, tx_size, status);
    if (!b) {
        // Only a record made in this call is freed; a live one still serves the other ports.
        if (new_slot) record_free(record);
        return nullptr;
    }

    if (!new_slot) {
        {
            InterruptsOff off;
            // Ports of a slot share the line's mask state from before the hook, so whichever
            // closes last can hand it back. It is copied before b enters the record, where
            // first_open_block could find b itself.
            b->irq_was_masked = first_open_block(*record)->irq_was_masked;
            ++slot.count;
            if (kind.joined) kind.joined(*record, slot.count, place.index);
            record->ports[place.index] = b;
        }
        uart_save_regs(place.base, b->saved_regs);
    } else {
        // The record is filled in before the slot points at it, so the service routine cannot meet
        // a half-made one.
        record->id = place.id;
        record->status_port = place.status_port;
        record->aux = place.aux;
        record->ports[place.index] = b;
        {
            InterruptsOff off;
            slot.irq = place.irq;
            slot.count = 1;
            slot.head = record;
            slot.service = kind.service;
            slot.flags = place.irq >= 8 ? SF_SLAVE_EOI : 0;
        }
        if (kind.started) kind.started(*record);
        uart_save_regs(place.base, b->saved_regs);
        irq_hook(place.irq, slot.stub, &b->irq_was_masked);
    }
    // Comes once the registers are saved, the port is in the record and the line is hooked, so the
    // first interrupt finds its port.
    uart_enable_ints(place.base, &b->saved_ier, kind.enable_mode);

    *status = codes::PXCSUCCESSFUL;
    if (!(options & OPT_KEEP_DTR)) com_set_dtr(*b, true);
    if (!(options & OPT_KEEP_RTS)) com_set_rts(*b, true);
    return b;
}

void board_close(PortControlBlock* b, uint16_t close_flags, uint16_t index) {
    if (!b) return;
    // The close flags edit the saved modem control value, which the restore below then uses.
    b->saved_regs[1] = close_edit_mcr(b->saved_regs[1], close_flags);
    const bool restore = !(close_flags & CLOSE_NO_RESTORE);
    IrqSlot& slot = irq_slot(b->slot);
    auto* record = static_cast<BoardRecord*>(slot.head);
    // The transmitter runs empty with interrupts on: its line needs the
    // interrupt thread to take the last bytes.
    uart_disable_ints(b->io_base, b->saved_ier);
    if (slot.count > 1) {
        InterruptsOff off;
        --slot.count;
        if (restore) uart_restore_regs(b->io_base, b->saved_regs);
        record->ports[index] = nullptr;
    } else {
        if (restore) uart_restore_regs(b->io_base, b->saved_regs);
        {
            InterruptsOff off;
            slot.count = 0;
        }
        irq_unhook(b->irq, slot.stub, b->irq_was_masked);
        // The slot lets go of the record before it is freed, so an entry
        // routine still reached through a sharing chain finds no service.
        irq_slot_release(slot);
        record_free(record);
    }
    if (!(close_flags & CLOSE_KEEP_MEMORY)) port_free_block(b);
}

int board_serve(const BoardRecord& r, uint32_t (*wanting)(const BoardRecord&),
                int (*service)(PortControlBlock&)) {
    int result = 0;
    // Collects positions whose port is not open or found nothing to do. With status bits 1 and 2
    // set, port 1 is served and the status read again; once bit 1 is clear, or position 1 is
    // skipped, port 2 gets its turn.
    uint32_t skipped = 0;
    for (int pass = 0; pass < kBoardServicePasses; ++pass) {
        const uint32_t named = wanting(r) & ~skipped;
        if (!named) break;
        const int i = std::countr_zero(named);
        PortControlBlock* b = i < kBoardPositions ? r.ports[i] : nullptr;
        if (b && service(*b))
            result = 1;
        else
            skipped |= uint32_t(1) << i;
    }
    return result;
}

}  // namespace serial
