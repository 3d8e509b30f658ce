// A stepped machine for the runtime's screens and keyboard, with keys typed
// into the BIOS keyboard buffer as virtual time passes.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "pc/bda.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "support/machine_fixture.h"

namespace testsupport {

// Until the machine has its own video and keyboard services: the cursor
// calls of int 10h and the reading calls of int 16h, over the BIOS data area.
inline void install_bios_stand_in(pc::Machine& m) {
    using pc::Regs;
    namespace bda = pc::bda;
    pc::Memory& mem = m.memory();
    m.place_service(0x10, m.rom_allocate(), [&mem](Regs& r) {
        if (r.ah() == 0x01) mem.poke16(bda::kCursorShape, r.cx);
        if (r.ah() == 0x02) mem.poke16(bda::kCursorPos, r.dx);
    });
    m.place_service(0x16, m.rom_allocate(), [&mem](Regs& r) {
        uint16_t head = mem.peek16(bda::kKbdHead), tail = mem.peek16(bda::kKbdTail);
        if (r.ah() == 0x01) {
            r.set_zero(head == tail);
            if (head != tail) r.ax = mem.peek16(bda::kBase + head);
        } else if (r.ah() == 0x00 && head != tail) {
            r.ax = mem.peek16(bda::kBase + head);
            head = uint16_t(head + 2 == 0x3E ? 0x1E : head + 2);
            mem.poke16(bda::kKbdHead, head);
        }
    });
}

class RuntimeTest : public MachineTest {
  protected:
    void SetUp() override {
        boot();
        install_bios_stand_in(m());
        runtime::screen().set_colour("W/N,N/W,N,N,N/W");
        runtime::menu_settings() = {};
        runtime::key_clear();
    }

    // Keys arrive one a millisecond of virtual time, each when the buffer
    // has room. Long after the last one, Esc keeps coming, so that a screen
    // that waits for more keys than the test gives fails instead of hanging.
    void type(std::vector<uint16_t> keys) {
        for (uint16_t k : keys) pending_.push_back(k);
        if (!feeding_) feed();
    }
    void type_text(const std::string& text) {
        std::vector<uint16_t> keys;
        for (char c : text) keys.push_back(uint16_t(uint8_t(c)));
        type(keys);
    }

    std::string text_at(int row, int col, int len) const {
        std::string s;
        for (int i = 0; i < len; ++i) s += char(runtime::screen().cell(row, col + i) & 0xFF);
        return s;
    }
    uint8_t attr_at(int row, int col) const {
        return uint8_t(runtime::screen().cell(row, col) >> 8);
    }
    uint16_t bios_cursor() { return m().memory().peek16(pc::bda::kCursorPos); }

  private:
    bool push(uint16_t k) {
        pc::Memory& mem = m().memory();
        uint16_t tail = mem.peek16(pc::bda::kKbdTail);
        uint16_t next = uint16_t(tail + 2 == 0x3E ? 0x1E : tail + 2);
        if (next == mem.peek16(pc::bda::kKbdHead)) return false;
        mem.poke16(pc::bda::kBase + tail, k);
        mem.poke16(pc::bda::kKbdTail, next);
        m().cpu().note_event();
        return true;
    }
    void feed() {
        feeding_ = true;
        m().loop().schedule_after(1'000'000, [this] {
            if (!pending_.empty()) {
                if (push(pending_.front())) pending_.erase(pending_.begin());
                idle_feeds_ = 0;
                feed();
            } else if (++idle_feeds_ < 60'000) {
                feed();
            } else {
                if (!starved_) ADD_FAILURE() << "the screen waited for more keys than typed";
                starved_ = true;
                push(runtime::key::kEsc);
                feed();
            }
        });
    }

    std::vector<uint16_t> pending_;
    bool feeding_ = false;
    bool starved_ = false;
    int idle_feeds_ = 0;
};

}  // namespace testsupport
