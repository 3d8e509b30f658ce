/*
 * Puts groups of UARTs on shared interrupt lines. fit claims the ports and gives each group a
 * callback, which sets the line to whether anything is pending, so no latch is kept here. Status
 * reads work from the same pending bits. For Micro Channel, digi_adapter_layout turns a slot's
 * table row into both the addresses used and the POS bytes that report them, which keeps the two
 * in step.
 */
#include "pc/board_digi.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace pc {

namespace {

// The set-up program's choices, one row per slot. The 6FE5h and 6FE6h
// adapters take their base and line as codes in POS register 2 (bits 1-3
// and 4-6, bit 0 enables the adapter); the codes index the adapter's own
// tables of bases and of lines (3, 4, 5, 7, 10, 11, 12, 15). Every slot
// gets a line of its own.
struct EightBitRow {
    uint16_t base;
    uint8_t base_code;
    uint8_t irq;
    uint8_t line_code;
};
constexpr EightBitRow kEightBitRows[kMcaSlots] = {
    {0xBB80, 2, 5, 2},  {0xBC00, 3, 10, 4}, {0xAB80, 5, 11, 5}, {0xAC00, 6, 12, 6},
    {0xDB80, 0, 15, 7}, {0xDC00, 1, 7, 3},  {0xCB80, 7, 3, 0},
};
// Eight UARTs of 8 ports each fill 40h, so the status port is the first one after them: BBC0h for
// base BB80h.
constexpr uint16_t kEightBitStatusOffset = 0x40;

// The 6FE4h adapter keeps its base / 128 in POS registers 4 and 5 (bit 0),
// its line code in bits 1-3 of register 5 and its even status port in
// registers 2 (bit 0 enables the adapter) and 3. Two carry all 32 ports.
struct SixteenPortRow {
    uint16_t base;
    uint16_t status_port;
    uint8_t irq;
    uint8_t line_code;
};
constexpr SixteenPortRow kSixteenPortRows[] = {
    {0xBB80, 0xBC00, 5, 2},
    {0xAB80, 0xAC00, 10, 4},
};
constexpr uint8_t kAdapterEnable = 0x01;
constexpr uint16_t kSixteenPortId = 0x6FE4;

int slots_for(const DigiAdapterConfig& config) {
    return config.id == kSixteenPortId ? int(std::size(kSixteenPortRows)) : kMcaSlots;
}

std::vector<uint16_t> uart_bases(uint16_t base, int count) {
    std::vector<uint16_t> bases;
    for (int k = 0; k < count; ++k) bases.push_back(uint16_t(base + 8 * k));
    return bases;
}

}  // namespace

// ---- ISA ----

void DigiIsaCards::fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports) {
    lines_ = &lines;
    for (size_t c = 0; c < cards_.size(); ++c) {
        auto share = ports.subspan(c * kDigiIsaCardPorts, kDigiIsaCardPorts);
        Card& card = cards_[c];
        card.fitted = std::any_of(share.begin(), share.end(),
                                  [](const BoardPortConfig& p) { return p.fitted; });
        if (!card.fitted) continue;
        card.irq = c == 0 ? 3 : 4;
        card.source = lines.add_source();
        // irq and source are set first because the callback uses them. It holds this and a
        // reference into cards_, so the object must stay at its address while fitted.
        card.uarts.fit(
            m, std::span(kDigiIsaBases).subspan(c * kDigiIsaCardPorts, kDigiIsaCardPorts), share,
            BoardUarts::Gate::InterruptAndOut2, [this, &card] { update_output(card); });
    }
    if (cards_[0].fitted || cards_[1].fitted)
        m.io().claim(kDigiIsaStatusPort, kDigiIsaStatusPort, this);
}

void DigiIsaCards::unfit(Machine& m) {
    m.io().release(this);
    for (Card& card : cards_) {
        card.uarts.unfit(m);
        card.fitted = false;
    }
    lines_ = nullptr;
}

uint8_t DigiIsaCards::io_read(uint16_t) {
    // The lowest set bit is the index: pending 0030h reads 4.
    for (const Card& card : cards_)
        if (uint32_t p = card.uarts.pending()) return uint8_t(std::countr_zero(p));
    return kNone;
}

void DigiIsaCards::update_output(Card& card) {
    if (lines_) lines_->set(card.source, card.irq, card.uarts.pending() != 0);
}

// ---- Micro Channel ----

DigiAdapterLayout digi_adapter_layout(const DigiAdapterConfig& config, int slot) {
    DigiAdapterLayout l{};
    l.pos[0] = uint8_t(config.id);
    l.pos[1] = uint8_t(config.id >> 8);
    if (config.id == kSixteenPortId) {
        // slot is not checked here: it must be below slots_for(config), which is 2 for this id.
        const SixteenPortRow& r = kSixteenPortRows[slot];
        l.base = r.base;
        l.status_port = r.status_port;
        l.irq = r.irq;
        // For slot 0, status BC00h and base BB80h give registers 2 to 5 as 01h, BCh, 77h and 05h;
        // the last holds base bit 15 and line code 2.
        l.pos[2] = uint8_t((r.status_port & 0xFE) | kAdapterEnable);
        l.pos[3] = uint8_t(r.status_port >> 8);
        l.pos[4] = uint8_t(r.base >> 7);
        l.pos[5] = uint8_t((r.base >> 15) | (r.line_code << 1));
    } else {
        const EightBitRow& r = kEightBitRows[slot];
        l.base = r.base;
        l.status_port = uint16_t(r.base + kEightBitStatusOffset);
        l.irq = r.irq;
        // Slot 0 has base code 2 and line code 2, which gives 01h + 04h + 20h = 25h.
        l.pos[2] = uint8_t(kAdapterEnable | (r.base_code << 1) | (r.line_code << 4));
    }
    return l;
}

int digi_adapters_needed(const DigiAdapterConfig& config, std::span<const BoardPortConfig> ports) {
    // An invalid configuration needs no adapters; this also keeps a ports value of 0 out of the
    // division below.
    if (!digi_adapter_valid(config)) return 0;
    int highest = -1;
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].fitted) highest = int(i);
    if (highest < 0) return 0;
    // Slots fill from the first, so port index 16 alone on 8-port adapters needs 16 / 8 + 1 = 3 of
    // them.
    return std::min(highest / config.ports + 1, slots_for(config));
}

void DigiMcaAdapter::fit(Machine& m, IrqLines& lines, std::span<const BoardPortConfig> ports) {
    lines_ = &lines;
    source_ = lines.add_source();
    uarts_.fit(m, uart_bases(layout_.base, config_.ports), ports,
               BoardUarts::Gate::InterruptAndOut2, [this] { update_output(); });
    const bool wide = config_.id == kSixteenPortId;
    m.io().claim(layout_.status_port, uint16_t(layout_.status_port + (wide ? 1 : 0)), this);
}

void DigiMcaAdapter::unfit(Machine& m) {
    m.io().release(this);
    uarts_.unfit(m);
    lines_ = nullptr;
}

uint8_t DigiMcaAdapter::io_read(uint16_t port) {
    // Pending 0210h reads 10h at the status port and 02h at the one above.
    return uint8_t(uarts_.pending() >> (port == layout_.status_port ? 0 : 8));
}

void DigiMcaAdapter::update_output() {
    if (lines_) lines_->set(source_, layout_.irq, uarts_.pending() != 0);
}

}  // namespace pc
