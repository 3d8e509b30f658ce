/*
 * Fits the configured multi-port cards at boot and takes them down at shutdown. AST cards go in on
 * either bus, then the bus type decides between the DigiBoard ISA cards and the Micro Channel
 * adapters. The cards share the COM ports' interrupt lines, which exist only once ComPorts has
 * booted.
 */
#include "pc/boards.h"

#include <algorithm>

#include "pc/com_ports.h"

namespace pc {

namespace {

bool any_fitted(std::span<const BoardPortConfig> ports) {
    return std::any_of(ports.begin(), ports.end(),
                       [](const BoardPortConfig& p) { return p.fitted; });
}

}  // namespace

void Boards::boot(Machine& m) {
    machine_ = &m;
    const BoardsConfig& config = m.config().boards;
    IrqLines& lines = *m.com_ports().irq_lines();
    for (size_t c = 0; c < kAstCards.size(); ++c) {
        // Card c takes ports 4c to 4c + 3, so card 1 gets ports 4 to 7.
        auto share = std::span(config.ast).subspan(c * 4, 4);
        if (!any_fitted(share)) continue;
        ast_.push_back(std::make_unique<AstCard>(kAstCards[c]));
        ast_.back()->fit(m, lines, share);
    }
    if (m.config().bus != BusType::MicroChannel) {
        if (any_fitted(config.digi)) {
            digi_isa_ = std::make_unique<DigiIsaCards>();
            digi_isa_->fit(m, lines, config.digi);
        }
        return;
    }
    const DigiAdapterConfig& kind = config.digi_adapter;
    std::array<const DigiMcaAdapter*, kMcaSlots> slots{};
    const int adapters = digi_adapters_needed(kind, config.digi);
    for (int slot = 0; slot < adapters; ++slot) {
        auto share = std::span(config.digi).subspan(size_t(slot * kind.ports), size_t(kind.ports));
        digi_mca_.push_back(std::make_unique<DigiMcaAdapter>(kind, slot));
        digi_mca_.back()->fit(m, lines, share);
        slots[size_t(slot)] = digi_mca_.back().get();
    }
    // Created even when no adapter is needed; empty slots stay null.
    pos_ = std::make_unique<PosSetup>(slots);
    pos_->install(m);
}

void Boards::shutdown() {
    if (!machine_) return;
    // The POS set-up was given raw adapter pointers, so it goes before the adapters do.
    if (pos_) pos_->uninstall(*machine_);
    for (auto& a : digi_mca_) a->unfit(*machine_);
    if (digi_isa_) digi_isa_->unfit(*machine_);
    for (auto& c : ast_) c->unfit(*machine_);
    pos_.reset();
    digi_mca_.clear();
    digi_isa_.reset();
    ast_.clear();
    machine_ = nullptr;
}

}  // namespace pc
