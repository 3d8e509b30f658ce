// A stepped machine for the runtime's screens and keyboard, with keys typed
// on the machine's keyboard.
#pragma once

#include <string>
#include <vector>

#include "pc/bda.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "support/machine_fixture.h"

namespace testsupport {

class RuntimeTest : public MachineTest {
  protected:
    void SetUp() override {
        boot();
        runtime::screen().set_colour("W/N,N/W,N,N,N/W");
        runtime::menu_settings() = {};
        runtime::key_clear();
    }

    // The keys wait in the keyboard until the screen reads them. A minute of
    // virtual time later, Esc keeps coming, so that a screen that waits for
    // more keys than the test types fails instead of hanging.
    void type(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) m().keyboard().press(k);
        if (watchdog_ == 0) watch();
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
    void watch() {
        watchdog_ = m().loop().schedule_after(60'000'000'000, [this] {
            ADD_FAILURE() << "the screen waited for more keys than typed";
            starve();
        });
    }
    void starve() {
        m().keyboard().press(runtime::key::kEsc);
        m().loop().schedule_after(10'000'000, [this] { starve(); });
    }

    uint64_t watchdog_ = 0;
};

}  // namespace testsupport
