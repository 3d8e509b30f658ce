// The I/O port bus.
//
// Devices claim port ranges; a read where nothing decodes the address gives
// FFh, as an open ISA bus does. All device models are guarded by one device
// lock: the foreground's port accesses, the interrupt thread's and the host
// side feeding a device's wire all take it, so a device sees one access at a
// time. Accesses can be traced for tests that assert register traffic.
#pragma once

#include <cstdint>
#include <functional>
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
    // Claims ports first..last inclusive. A later claim of the same port wins.
    void claim(uint16_t first, uint16_t last, IoDevice* device);
    void release(IoDevice* device);

    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    // The lock that guards every device model.
    std::mutex& device_mutex() { return mutex_; }

    void set_trace(bool on);
    std::vector<IoAccess> take_trace();

    // Run after every port access, outside the device lock: a CPU in stepped
    // mode takes pending interrupts here, as hardware does between
    // instructions.
    void set_after_access(std::function<void()> hook) { after_access_ = std::move(hook); }

  private:
    struct Range {
        uint16_t first, last;
        IoDevice* device;
    };
    IoDevice* find(uint16_t port) const;

    std::mutex mutex_;
    std::vector<Range> ranges_;
    bool tracing_ = false;
    std::vector<IoAccess> trace_;
    std::function<void()> after_access_;
};

}  // namespace pc
