/*
 * Brings the parts of the virtual PC up in a fixed order and takes them down again. boot() claims
 * the process-wide current-machine slot, rebuilds memory, routines and vectors, boots the devices
 * in the order they were added, and only then starts the clock and the event loop. From there the
 * loop's callback has the CPU dispatch pending interrupts, and advance_ns() does the same in
 * stepped time. shutdown() stops the clock and the loop before the devices leave, then frees the
 * slot.
 */
#include "pc/machine.h"

#include <atomic>
#include <stdexcept>

#include "pc/bda.h"
#include "pc/bios.h"
#include "pc/boards.h"
#include "pc/com_ports.h"

namespace pc {

namespace {
constexpr uint16_t kCodeSegment = 0x2000;
constexpr uint8_t kServiceMarker = 0xFB;
}  // namespace

namespace detail {

std::atomic<Machine*> g_current{nullptr};

void no_machine() {
    throw std::logic_error("no machine has been booted");
}

}  // namespace detail

Machine::Machine(MachineConfig config)
    : config_(config),
      natives_(memory_),
      loop_(config.stepped),
      cpu_(memory_, natives_, io_, pic_, loop_),
      clock_(loop_, io_, pic_, config.clock_scale),
      dos_(*this),
      video_(*this),
      keyboard_(*this),
      code_(kCodeSegment, 0xFFF0) {
    pic_.set_on_request([this] { loop_.wake_soon(); });
    com_ports_ = std::make_shared<ComPorts>();
    add_device(com_ports_);
    // After the COM ports, whose interrupt lines the boards share.
    add_device(std::make_shared<Boards>());
}

Machine::~Machine() {
    shutdown();
}

void Machine::add_device(std::shared_ptr<Device> device) {
    devices_.push_back(std::move(device));
}

FarPtr Machine::rom_allocate() {
    FarPtr at{rom::kServices.seg, uint16_t(rom::kServices.off + rom_next_)};
    rom_next_ = uint16_t(rom_next_ + 16);
    return at;
}

void Machine::place_service(uint8_t vector, FarPtr at, Routine routine) {
    // Only a zero byte gets the marker, so header bytes already laid down at the address stay as
    // they are.
    if (memory_.peek8(at) == 0) memory_.poke8(at, kServiceMarker);
    natives_.place(at, std::move(routine));
    cpu_.set_vector(vector, at);
}

void Machine::boot() {
    if (booted_) return;
    Machine* expected = nullptr;
    // The exchange succeeds only while the slot is null, and a refused boot throws before this
    // machine has changed anything.
    if (!detail::g_current.compare_exchange_strong(expected, this))
        throw std::logic_error("another machine is running");
    memory_.clear();
    natives_.clear();
    code_.reset();
    // Places step by 16 from here: the first two after a boot lie 0 and 16 bytes past
    // rom::kServices.
    rom_next_ = 0;
    pic_.attach(io_);
    pic_.set_level_triggered(config_.bus == BusType::MicroChannel);
    clock_.attach(config_.bus == BusType::MicroChannel);
    bios::install(*this);
    video_.install();
    keyboard_.install();
    dos_.install();
    cpu_.attach_clock(clock_);
    for (auto& d : devices_) d->boot(*this);
    booted_ = true;
    clock_.start();
    // A quiet pass only ticked the clock: the interrupt it raised, if any,
    // tells the foreground.
    loop_.start([this](bool quiet) {
        cpu_.dispatch_pending();
        if (!quiet) cpu_.note_event();
    });
}

void Machine::shutdown() {
    // Lets the destructor follow an explicit shutdown without stopping everything twice.
    if (!booted_) return;
    clock_.stop();
    loop_.stop();
    // Reverse of boot order, so a device that shares something of an earlier one leaves before it
    // does.
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) (*it)->shutdown();
    booted_ = false;
    detail::g_current.store(nullptr, std::memory_order_release);
}

void Machine::advance_ns(int64_t ns) {
    loop_.run_until(loop_.now_ns() + ns, [this] { cpu_.dispatch_pending(); });
    cpu_.dispatch_pending();
}

}  // namespace pc
