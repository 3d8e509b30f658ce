/*
 * Sets up the BIOS of the virtual PC: install writes the ROM bytes, fills all 256 interrupt
 * vectors, registers native handlers and presets the BIOS data area. After that the code runs when
 * an interrupt reaches one of those handlers. The tick dword links the two stages: install seeds
 * it, and int08 advances it through count_ticks before it raises 1Ch.
 */
#include "pc/bios.h"

#include <ctime>

#include "pc/bda.h"
#include "pc/machine.h"

namespace pc::bios {

namespace {

constexpr uint8_t kIretByte = 0xCF;
constexpr uint8_t kStiByte = 0xFB;
constexpr uint8_t kPushAxByte = 0x50;

// IBM's handler for interrupts nobody claimed: mask the line so a device that
// keeps it asserted cannot storm, and acknowledge it.
void default_hardware_handler(Machine& m) {
    IoBus& io = m.io();
    // 0Bh makes the next read of port 20h return the in-service register, so master has the bit of
    // the line being served.
    io.out8(0x20, 0x0B);
    uint8_t master = io.in8(0x20);
    if (master == 0) return;  // not a hardware interrupt
    if (master & 0x04) {
        io.out8(0xA0, 0x0B);
        uint8_t slave = io.in8(0xA0);
        if (slave) {
            io.out8(0xA1, uint8_t(io.in8(0xA1) | slave));
            io.out8(0xA0, 0x20);
        }
    } else {
        io.out8(0x21, uint8_t(io.in8(0x21) | master));
    }
    io.out8(0x20, 0x20);
}

uint32_t host_time_in_ticks() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const uint64_t seconds = uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    const uint64_t hundredths = seconds * 100 + uint64_t(now.tv_nsec) / 10'000'000;
    // The product passes 32 bits, hence the 64-bit arithmetic. Noon is 4,320,000 hundredths and
    // gives 786,520 ticks, half of kTicksPerDay.
    return uint32_t(hundredths * bda::kTicksPerDay / 8'640'000);
}

void int08(Machine& m) {
    count_ticks(m.memory(), 1);
    if (m.config().bus == BusType::MicroChannel)
        m.io().out8(0x61, uint8_t(m.io().in8(0x61) | 0x80));
    Regs r;
    // 1Ch runs before the end-of-interrupt below, so the 8259 holds back further timer interrupts
    // until the user's tick handler returns.
    m.cpu().int86(0x1C, r);
    m.io().out8(0x20, 0x20);
}

void int15(Machine& m, Regs& r) {
    if (r.ah() == 0xC0) {
        r.es = rom::kConfigTable.seg;
        r.bx = rom::kConfigTable.off;
        r.set_ah(0);
        r.set_carry(false);
        return;
    }
    if (auto ext = m.int15_extension(); ext && ext(r)) return;
    r.set_ah(0x86);
    r.set_carry(true);
}

void write_config_table(Machine& m) {
    Memory& mem = m.memory();
    uint32_t t = rom::kConfigTable.linear();
    bool mca = m.config().bus == BusType::MicroChannel;
    mem.poke16(t + 0, 8);                 // table length
    mem.poke8(t + 2, mca ? 0xF8 : 0xFC);  // model: PS/2 80 or AT
    mem.poke8(t + 3, mca ? 0x00 : 0x01);  // submodel
    mem.poke8(t + 4, 0);                  // BIOS revision
    // Feature byte 1: bit 1 Micro Channel, bit 5 real-time clock, bit 6 slave 8259.
    mem.poke8(t + 5, uint8_t(0x60 | (mca ? ConfigTable::kFeature1Mca : 0)));
    mem.poke8(t + 6, 0);
    mem.poke8(t + 7, 0);
    mem.poke8(t + 8, 0);
    mem.poke8(t + 9, 0);
}

}  // namespace

void count_ticks(Memory& mem, uint64_t n) {
    // From 1800AFh one more tick stores 0 and sets the flag. The flag is set to 1 however many
    // midnights n spans.
    uint64_t t = mem.peek32(bda::kTicks) + n;
    if (t >= bda::kTicksPerDay) {
        t %= bda::kTicksPerDay;
        mem.poke8(bda::kMidnight, 1);
    }
    mem.poke32(bda::kTicks, uint32_t(t));
}

void install(Machine& m) {
    Memory& mem = m.memory();
    Cpu& cpu = m.cpu();

    mem.poke8(rom::kIret.linear(), kIretByte);
    mem.poke8(rom::kDefaultHandler.linear(), kPushAxByte);
    mem.poke16(rom::kDefaultHandlerOffsetWord.linear(), rom::kDefaultHandler.off);
    m.natives().place(rom::kDefaultHandler, [&m](Regs&) { default_hardware_handler(m); });

    for (int n = 0; n < 256; ++n) cpu.set_vector(uint8_t(n), rom::kIret);
    for (int n = 0x08; n <= 0x0F; ++n) cpu.set_vector(uint8_t(n), rom::kDefaultHandler);
    for (int n = 0x70; n <= 0x77; ++n) cpu.set_vector(uint8_t(n), rom::kDefaultHandler);

    m.place_service(0x08, rom::kInt08, [&m](Regs&) { int08(m); });
    m.place_service(0x15, rom::kInt15, [&m](Regs& r) { int15(m, r); });
    mem.poke8(rom::kInt08.linear(), kStiByte);
    write_config_table(m);

    mem.poke16(bda::kEquipment, 0x0026);
    mem.poke16(bda::kMemorySize, 640);
    // Equal head and tail offsets mean an empty keyboard buffer.
    mem.poke16(bda::kKbdHead, 0x1E);
    mem.poke16(bda::kKbdTail, 0x1E);
    mem.poke16(bda::kKbdStart, 0x1E);
    mem.poke16(bda::kKbdEnd, 0x3E);
    mem.poke32(bda::kTicks, m.config().time_from_host ? host_time_in_ticks() : 0);
}

}  // namespace pc::bios
