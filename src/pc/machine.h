// The virtual PC: its parts, boot and shutdown, and stepped time for tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "pc/config.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/event_loop.h"
#include "pc/io_bus.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/native.h"
#include "pc/pic.h"
#include "pc/video.h"

namespace pc {

class Machine;
class ComPorts;

// A device that joins the machine at boot and leaves it at shutdown.
class Device {
  public:
    virtual ~Device() = default;
    virtual void boot(Machine& m) = 0;
    virtual void shutdown() {}
};

class Machine {
  public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Lays out memory, ROM routines, vectors, the BIOS data area and the
    // devices, makes this the current machine and, unless stepped, starts the
    // interrupt thread.
    void boot();
    void shutdown();
    bool booted() const { return booted_; }

    const MachineConfig& config() const { return config_; }
    Memory& memory() { return memory_; }
    NativeTable& natives() { return natives_; }
    IoBus& io() { return io_; }
    Pic& pic() { return pic_; }
    EventLoop& loop() { return loop_; }
    Cpu& cpu() { return cpu_; }
    Clock& clock() { return clock_; }
    Dos& dos() { return dos_; }
    Video& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    // Space for the program's own native routines (interrupt handlers).
    CodeArea& code() { return code_; }

    void add_device(std::shared_ptr<Device> device);
    // COM1-COM8 as the configuration fits them.
    ComPorts& com_ports() { return *com_ports_; }

    // Puts a native routine at `at` and points vector n to it.
    void place_service(uint8_t vector, FarPtr at, Routine routine);
    // A fresh 16-byte place in the BIOS ROM for a service routine.
    FarPtr rom_allocate();

    // int 15h functions beyond C0h (the boards' POS services); returns true
    // when it handled the call.
    using Int15Extension = std::function<bool(Regs&)>;
    void set_int15_extension(Int15Extension ext) { int15_ext_ = std::move(ext); }
    const Int15Extension& int15_extension() const { return int15_ext_; }

    // Stepped mode: advance virtual time, taking interrupts as they come.
    void advance_ns(int64_t ns);
    void advance_ticks(int ticks) { advance_ns(int64_t(ticks) * clock_.tick_ns()); }

  private:
    MachineConfig config_;
    Memory memory_;
    NativeTable natives_;
    IoBus io_;
    Pic pic_;
    EventLoop loop_;
    Cpu cpu_;
    Clock clock_;
    Dos dos_;
    Video video_;
    Keyboard keyboard_;
    CodeArea code_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::shared_ptr<ComPorts> com_ports_;
    Int15Extension int15_ext_;
    uint16_t rom_next_ = 0;
    bool booted_ = false;
};

namespace detail {
extern std::atomic<Machine*> g_current;
[[noreturn]] void no_machine();
}  // namespace detail

// The machine the program runs on. Library code reaches its hardware
// through this, as code on a PC reaches the one PC it runs on; every port
// access of the driver does, so it is inline.
inline Machine& machine() {
    Machine* m = detail::g_current.load(std::memory_order_acquire);
    if (!m) [[unlikely]]
        detail::no_machine();
    return *m;
}
inline bool has_machine() {
    return detail::g_current.load(std::memory_order_acquire) != nullptr;
}

}  // namespace pc
