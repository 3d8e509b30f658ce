/*
 * Opens and closes serial ports, either through the BIOS or directly on a UART, and sets their DTR
 * and RTS lines. A direct open takes address and interrupt line from the resident tables, chooses
 * a slot, builds a block with two queues, links it into the slot's chain and only then enables the
 * UART's interrupts. A BIOS block gets no queues and no slot, so com_close and set_mcr_bit test
 * for that kind before they touch any hardware.
 */
#include "serial/com_open.h"

#include "codes/result_codes.h"
#include "pc/machine.h"
#include "runtime/memory_manager.h"
#include "serial/bios_port.h"
#include "serial/driver.h"
#include "serial/interrupts.h"
#include "serial/irq_slots.h"
#include "serial/isr.h"
#include "serial/resident.h"
#include "serial/uart_ops.h"
#include "serial/uart_regs.h"

namespace serial {

namespace {

constexpr uint16_t kXon = 0x11;
constexpr uint16_t kXoff = 0x13;

// Gives the live table, so com_table_set changes what later opens use; open ports keep the address
// and line copied into their blocks.
uint16_t* table_of(ComTable table) {
    Resident& r = resident();
    return table == ComTable::Base ? r.com_base : r.com_irq;
}

bool is_chain_slot(const IrqSlot& s) {
    return s.service == &chain_slot_service;
}

// The chain must not be empty, as the walk starts by reading last->next. The new block copies the
// line's earlier mask state, so the ports can close in any order and the last one still has it.
void append_to_chain(IrqSlot& slot, PortControlBlock* b) {
    InterruptsOff off;
    ++slot.count;
    auto* last = static_cast<PortControlBlock*>(slot.head);
    while (last->next) last = last->next;
    last->next = b;
    b->irq_was_masked = last->irq_was_masked;
    uart_save_regs(b->io_base, b->saved_regs);
}

// The caller must hold interrupts off, because the service routine uses the same chain.
void unlink_from_chain(IrqSlot& slot, PortControlBlock* b) {
    auto* head = static_cast<PortControlBlock*>(slot.head);
    if (head == b) {
        slot.head = b->next;
    } else {
        for (PortControlBlock* p = head; p; p = p->next)
            if (p->next == b) {
                p->next = b->next;
                break;
            }
    }
    --slot.count;
}

PortControlBlock* open_bios(uint16_t port, int16_t* status) {
    PortControlBlock* b = port_block_new();
    if (!b) {
        *status = codes::PXCNOMEMORY;
        return nullptr;
    }
    b->port = port;
    b->set_flags(PF_BIOS);
    // For a BIOS port io_base holds this setting and not a UART address, so code must test PF_BIOS
    // before doing port input or output with it.
    b->io_base = kBiosOpenSpeed;
    return b;
}

}  // namespace

// Sizes are cut to 16 bits: 65536 becomes 0 and is refused, and 65537 gives a queue of size 1.
PortControlBlock* port_open_block(const PortPlace& place, uint32_t rx_size, uint32_t tx_size,
                                  int16_t* status) {
    // A queue of no bytes could not hold even one: refuse it rather than
    // store into a buffer that is not there.
    if (uint16_t(rx_size) == 0 || uint16_t(tx_size) == 0) {
        *status = codes::PXCINVALIDPARAMETER;
        return nullptr;
    }
    // Each allocation is tried only if the one before worked, so a null rx stands for a failure of
    // any of the three.
    PortControlBlock* b = port_block_new();
    auto* tx = b ? static_cast<uint8_t*>(runtime::mem_alloc(uint16_t(tx_size))) : nullptr;
    auto* rx = tx ? static_cast<uint8_t*>(runtime::mem_alloc(uint16_t(rx_size))) : nullptr;
    if (!rx) {
        runtime::mem_free(tx);
        port_block_free(b);
        *status = codes::PXCNOMEMORY;
        return nullptr;
    }
    queue_init(b->tx_queue, tx, uint16_t(tx_size));
    queue_init(b->rx_queue, rx, uint16_t(rx_size));
    b->slot = place.slot;
    b->port = place.port;
    if (place.mca) b->set_flags(PF_MCA);
    b->io_base = place.base;
    b->xon_char = kXon;
    b->xoff_char = kXoff;
    b->rx_high_mark = queue_high_mark(b->rx_queue.size);
    b->rx_low_mark = queue_low_mark(b->rx_queue.size);
    b->irq = place.irq;
    return b;
}

void port_free_block(PortControlBlock* b) {
    runtime::mem_free(b->tx_queue.buffer);
    runtime::mem_free(b->rx_queue.buffer);
    port_block_free(b);
}

std::optional<uint16_t> com_table_get(ComTable table, uint16_t index) {
    if (index >= kStandardPorts) return std::nullopt;
    return table_of(table)[index];
}

void com_table_set(ComTable table, uint16_t index, uint16_t value) {
    if (index < kStandardPorts) table_of(table)[index] = value;
}

// The off flags act before the on flags, so a caller that sets both for one line gets it on.
uint8_t close_edit_mcr(uint8_t mcr, uint16_t close_flags) {
    if (close_flags & CLOSE_DTR_OFF) mcr &= uint8_t(~uart::MCR_DTR);
    if (close_flags & CLOSE_RTS_OFF) mcr &= uint8_t(~uart::MCR_RTS);
    if (close_flags & CLOSE_DTR_ON) mcr |= uart::MCR_DTR;
    if (close_flags & CLOSE_RTS_ON) mcr |= uart::MCR_RTS;
    return mcr;
}

// Its address also marks a slot as a chain: is_chain_slot compares against it before com_open
// takes the head for a block.
int chain_slot_service(void* head) {
    return chain_service(static_cast<PortControlBlock*>(head));
}

PortControlBlock* com_open(uint16_t port, uint32_t rx_size, uint32_t tx_size, uint16_t options,
                           int16_t* status) {
    int16_t ignored;
    if (!status) status = &ignored;
    if (port >= kStandardPorts) {
        *status = codes::PXCINVALIDPORT;
        return nullptr;
    }
    PortControlBlock* b = nullptr;
    if (options & OPT_BIOS) {
        b = open_bios(port, status);
        if (!b) return nullptr;
    } else {
        Resident& r = resident();
        const uint16_t irq = r.com_irq[port];
        const uint16_t base = r.com_base[port];
        if (irq == 0) {
            *status = codes::PXCNOINTSPECIFIED;
            return nullptr;
        }
        if (!uart_present(base)) {
            *status = codes::PXCNOUARTPRESENT;
            return nullptr;
        }
        const bool mca = is_micro_channel();
        const int k = irq_slot_choose(irq);
        // A slot's head is either a chain of blocks or a board record: a
        // line that a board serves has no slot for a standard port.
        if (k < 0 || (r.slots[k].head && !is_chain_slot(r.slots[k]))) {
            *status = codes::PXCNOINTAVAILABLE;
            return nullptr;
        }
        // Made before the slot's chain is touched, so a failed allocation has nothing to unlink.
        b = port_open_block({port, uint16_t(k), base, irq, mca}, rx_size, tx_size, status);
        if (!b) return nullptr;

        IrqSlot& slot = r.slots[k];
        if (slot.count > 0) {
            append_to_chain(slot, b);
        } else {
            {
                InterruptsOff off;
                slot.irq = irq;
                slot.count = 1;
                slot.head = b;
                slot.service = &chain_slot_service;
                slot.flags = irq >= 8 ? SF_SLAVE_EOI : 0;
            }
            uart_save_regs(base, b->saved_regs);
            irq_hook(irq, slot.stub, &b->irq_was_masked);
        }
        // Must follow both branches above: by now the block is in its chain and the line is
        // hooked, so the first interrupt finds its port.
        uart_enable_ints(base, &b->saved_ier, 0);
    }
    *status = codes::PXCSUCCESSFUL;
    if (!(options & OPT_KEEP_DTR)) com_set_dtr(*b, true);
    if (!(options & OPT_KEEP_RTS)) com_set_rts(*b, true);
    return b;
}

void com_close(PortControlBlock* b, uint16_t close_flags) {
    if (!b) return;
    if (bios::is_bios(*b)) {
        // A BIOS port has no saved registers to edit, so the flags act on the lines directly, in
        // the same off-then-on order as close_edit_mcr.
        if (close_flags & CLOSE_DTR_OFF) com_set_dtr(*b, false);
        if (close_flags & CLOSE_RTS_OFF) com_set_rts(*b, false);
        if (close_flags & CLOSE_DTR_ON) com_set_dtr(*b, true);
        if (close_flags & CLOSE_RTS_ON) com_set_rts(*b, true);
        if (!(close_flags & CLOSE_KEEP_MEMORY)) port_block_free(b);
        return;
    }
    b->saved_regs[1] = close_edit_mcr(b->saved_regs[1], close_flags);
    const bool restore = !(close_flags & CLOSE_NO_RESTORE);
    IrqSlot& slot = irq_slot(b->slot);
    if (slot.count > 1) {
        // Stays ahead of the InterruptsOff below, since the transmitter may need interrupts to
        // send its last bytes.
        uart_disable_ints(b->io_base, b->saved_ier);
        InterruptsOff off;
        if (restore) uart_restore_regs(b->io_base, b->saved_regs);
        unlink_from_chain(slot, b);
    } else {
        uart_disable_ints(b->io_base, b->saved_ier);
        if (restore) uart_restore_regs(b->io_base, b->saved_regs);
        {
            InterruptsOff off;
            slot.count = 0;
        }
        // Hands over the mask state that the first port found and later ones copied.
        irq_unhook(b->irq, slot.stub, b->irq_was_masked);
        irq_slot_release(slot);
    }
    if (!(close_flags & CLOSE_KEEP_MEMORY)) port_free_block(b);
}

namespace {

// Read-modify-write of one modem control bit; the old state, 0 or 1.
int set_mcr_bit(PortControlBlock& b, uint8_t bit, bool on) {
    if (bios::is_bios(b)) {
        // AL 0 fetches the modem control value into BL and AL 1 sends it back from BL, so the
        // other bits return as they were read.
        uint8_t mcr = bios::call(b, bios::kPortControl, 0x00).bl();
        pc::Regs r;
        r.set_bl(on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit));
        bios::call(b, bios::kPortControl, 0x01, r);
        return (mcr & bit) ? 1 : 0;
    }
    // Held from the read to the write, so a change made by an interrupt routine in between cannot
    // be overwritten.
    InterruptsOff off;
    uint8_t mcr = uart_in(b.io_base, uart::MCR);
    uart_out(b.io_base, uart::MCR, on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit));
    return (mcr & bit) ? 1 : 0;
}

}  // namespace

int com_set_dtr(PortControlBlock& b, bool on) {
    return set_mcr_bit(b, uart::MCR_DTR, on);
}
int com_set_rts(PortControlBlock& b, bool on) {
    return set_mcr_bit(b, uart::MCR_RTS, on);
}

}  // namespace serial
