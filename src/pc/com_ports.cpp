#include "pc/com_ports.h"

#include "pc/bda.h"
#include "pc/bios_serial.h"

namespace pc {

namespace {

// As the BIOS leaves a port after its power-on test: 2400 bits/s, 8N1.
void program_power_on_state(Uart& u) {
    uint16_t base = u.base();
    u.io_write(base + Uart::LCR, Uart::LCR_DLAB | 0x03);
    u.io_write(base + Uart::DLL, 48);
    u.io_write(base + Uart::DLM, 0);
    u.io_write(base + Uart::LCR, 0x03);
}

constexpr uint8_t kBiosComTimeout = 1;

// `wire` connects the UART's pins to its card.
template <typename Wire>
std::unique_ptr<Uart> fit_wired(Machine& m, UartKind kind, uint16_t base, Line* line, Wire wire) {
    auto uart = std::make_unique<Uart>(kind, base, m.loop(), m.io().device_mutex(),
                                       m.config().baud_emulation);
    m.io().claim(base, uint16_t(base + 7), uart.get());
    std::lock_guard lock(m.io().device_mutex());
    wire(*uart);
    program_power_on_state(*uart);
    uart->connect(line);
    return uart;
}

}  // namespace

std::unique_ptr<Uart> fit_uart(Machine& m, UartKind kind, uint16_t base, Line* line,
                               std::function<void(const UartPins&)> pins) {
    return fit_wired(m, kind, base, line, [&pins](Uart& u) { u.set_pin_output(std::move(pins)); });
}

std::unique_ptr<Uart> fit_uart(Machine& m, UartKind kind, uint16_t base, Line* line,
                               IrqLines::Output irq) {
    return fit_wired(m, kind, base, line, [irq](Uart& u) { u.set_interrupt_line(irq); });
}

void unfit_uart(Machine& m, std::unique_ptr<Uart>& uart) {
    if (!uart) return;
    // The event loop has stopped: nothing else touches the devices now,
    // and the lines let go of their descriptors without the device lock,
    // which the loop's passes take inside their own.
    uart->connect(nullptr);
    uart->set_pin_output(nullptr);
    uart->set_interrupt_line({});
    m.io().release(uart.get());
    uart.reset();
}

void ComPorts::boot(Machine& m) {
    machine_ = &m;
    const MachineConfig& config = m.config();
    irq_lines_ = std::make_unique<IrqLines>(m.pic());
    int listed = 0;
    for (int i = 0; i < kPorts; ++i) {
        const ComPortConfig& c = config.com[i];
        if (i < 4) m.memory().poke16(bda::kComBase + 2 * i, 0);
        if (!c.fitted) continue;
        auto uart = fit_uart(m, c.kind, c.base, c.line.get(), irq_lines_->output(c.irq));
        if (i < 4) {
            // The BIOS lists the ports it found in order, without gaps.
            m.memory().poke16(bda::kComBase + 2 * listed, c.base);
            m.memory().poke8(bda::kComTimeout + listed, kBiosComTimeout);
            ++listed;
        }
        uarts_[i] = std::move(uart);
    }
    // Equipment word bits 9-11: the number of serial ports.
    uint16_t equipment = m.memory().peek16(bda::kEquipment);
    m.memory().poke16(bda::kEquipment, uint16_t((equipment & ~0x0E00) | (listed << 9)));
    bios::install_serial(m);
}

void ComPorts::shutdown() {
    if (!machine_) return;
    for (auto& uart : uarts_) unfit_uart(*machine_, uart);
    irq_lines_.reset();
    machine_ = nullptr;
}

Uart* ComPorts::uart(int index) const {
    return index >= 0 && index < kPorts ? uarts_[index].get() : nullptr;
}

}  // namespace pc
