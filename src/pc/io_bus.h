// The I/O port bus.
//
// Devices claim port ranges; a read where nothing decodes the address gives
// FFh, as an open ISA bus does. A port table, rebuilt on each claim and
// release, finds the device of an access. All device models are guarded by
// one device lock: the foreground's port accesses and the host side feeding
// a device's wire take it per access or event, so a device sees one access
// at a time. An interrupt routine runs with the lock held throughout (see
// DeviceHold), as the foreground of a real PC is stopped while one runs, and
// its accesses take it no more. Accesses can be traced for tests that assert
// register traffic.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pc {

class IoDevice {
  public:
    virtual ~IoDevice() = default;
    // Called with the device lock held; `port` is the absolute port number.
    virtual uint8_t io_read(uint16_t port) = 0;
    virtual void io_write(uint16_t port, uint8_t value) = 0;
};

struct IoAccess {
    enum class Dir : uint8_t { In, Out };
    Dir dir;
    uint16_t port;
    uint8_t value;
    friend bool operator==(const IoAccess&, const IoAccess&) = default;
};

class IoBus {
  public:
    // Holds the device lock on this thread for a stretch of work such as an
    // interrupt routine: the bus's accesses from this thread, and the
    // DeviceGuards taken on it, then leave the lock alone. Nested holds of
    // the same bus hold it once.
    class DeviceHold {
      public:
        explicit DeviceHold(IoBus& bus);
        ~DeviceHold();
        DeviceHold(const DeviceHold&) = delete;
        DeviceHold& operator=(const DeviceHold&) = delete;

      private:
        IoBus* bus_;  // null when an outer hold has the lock
    };

    // The device lock for a few steps, unless this thread holds it already
    // through a DeviceHold. Device code that may run inside an interrupt
    // routine takes the lock through this.
    class DeviceGuard {
      public:
        explicit DeviceGuard(IoBus& bus);
        ~DeviceGuard();
        DeviceGuard(const DeviceGuard&) = delete;
        DeviceGuard& operator=(const DeviceGuard&) = delete;

      private:
        IoBus* bus_;  // null when this thread holds the lock already
    };

    IoBus();
    ~IoBus();

    // Claims ports first..last inclusive. A later claim of the same port wins.
    void claim(uint16_t first, uint16_t last, IoDevice* device);
    void release(IoDevice* device);

    // Inline: every register access of the driver comes through here. An
    // interrupt routine's accesses, untraced, do nothing but the access.
    uint8_t in8(uint16_t port) {
        if (held_here() && plain_) [[likely]] {
            IoDevice* d = device_at(port);
            return d ? d->io_read(port) : 0xFF;
        }
        return in8_guarded(port);
    }
    void out8(uint16_t port, uint8_t value) {
        if (held_here() && plain_) [[likely]] {
            if (IoDevice* d = device_at(port)) d->io_write(port, value);
            return;
        }
        out8_guarded(port, value);
    }
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    // The lock that guards every device model.
    std::mutex& device_mutex() { return mutex_; }

    void set_trace(bool on);
    std::vector<IoAccess> take_trace();

    // Run after every port access, outside the device lock (unless the
    // access came from inside a DeviceHold): a CPU in stepped mode takes
    // pending interrupts here, as hardware does between instructions.
    void set_after_access(std::function<void()> hook) {
        after_access_ = std::move(hook);
        plain_ = !tracing_ && !after_access_;
    }

  private:
    struct Range {
        uint16_t first, last;
        IoDevice* device;
    };
    // The port table: 256 pages of 256 ports, a page made when a port in it
    // is first claimed.
    struct Page {
        std::array<IoDevice*, 256> devices{};
    };
    // The bus whose device lock this thread holds through a DeviceHold.
    static inline thread_local const IoBus* holding_ = nullptr;
    bool held_here() const { return holding_ == this; }
    IoDevice* device_at(uint16_t port) const {
        const Page* page = pages_[port >> 8].get();
        return page ? page->devices[port & 0xFF] : nullptr;
    }
    // Accesses that take the lock, are traced or run the hook.
    [[gnu::noinline]] uint8_t in8_guarded(uint16_t port);
    [[gnu::noinline]] void out8_guarded(uint16_t port, uint8_t value);
    // Device lock held.
    uint8_t read_locked(uint16_t port);
    void write_locked(uint16_t port, uint8_t value);
    void rebuild(uint16_t first, uint16_t last);

    std::mutex mutex_;
    std::vector<Range> ranges_;
    std::array<std::unique_ptr<Page>, 256> pages_;
    bool tracing_ = false;
    // Neither traced nor hooked: what the inline accesses look at.
    bool plain_ = true;
    std::vector<IoAccess> trace_;
    std::function<void()> after_access_;
};

}  // namespace pc
