/*
 * Keeps one Resident per machine, built the first time resident() is called on it. A Residency
 * device holds the state, and g_current and g_owner, both under g_mutex, record which one is in
 * force and for which machine.
 */
#include "serial/resident.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "pc/machine.h"

namespace serial {

namespace {

constexpr uint16_t kDefaultComBase[kStandardPorts] = {0x3F8,  0x2F8,  0x3220, 0x3228,
                                                      0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint16_t kDefaultComIrq[kStandardPorts] = {4, 3, 3, 3, 3, 3, 3, 3};

class Residency : public pc::Device {
  public:
    void boot(pc::Machine& m) override;
    void shutdown() override;
    Resident state;
};

std::mutex g_mutex;
Residency* g_current = nullptr;
pc::Machine* g_owner = nullptr;

void Residency::boot(pc::Machine& m) {
    state = Resident{};
    std::copy(std::begin(kDefaultComBase), std::end(kDefaultComBase), state.com_base);
    std::copy(std::begin(kDefaultComIrq), std::end(kDefaultComIrq), state.com_irq);
    install_entry_routines(state);
    // The state is filled in before it is published, so resident() cannot find it half built.
    std::lock_guard lock(g_mutex);
    g_current = this;
    g_owner = &m;
}

void Residency::shutdown() {
    std::lock_guard lock(g_mutex);
    // A device that a later boot has replaced must not clear its successor's entry.
    if (g_current == this) {
        g_current = nullptr;
        g_owner = nullptr;
    }
}

}  // namespace

Resident& resident() {
    pc::Machine& m = pc::machine();
    {
        // The lock ends with this block because boot() takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(g_mutex);
        if (g_current && g_owner == &m) return g_current->state;
    }
    auto residency = std::make_shared<Residency>();
    residency->boot(m);
    m.add_device(residency);
    return residency->state;
}

}  // namespace serial
