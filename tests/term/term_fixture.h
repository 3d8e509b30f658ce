// A booted machine in text mode 3 with a fresh terminal state and a blank
// screen, for the screen and emulator tests.
#pragma once

#include <optional>
#include <string>

#include "support/emulator_harness.h"
#include "support/machine_fixture.h"
#include "term/screen.h"
#include "term/state.h"
#include "term/window.h"

namespace testsupport {

class TermTest : public MachineTest {
  protected:
    void SetUp() override { start(); }

    void start(pc::MachineConfig config = stepped_config()) {
        if (machine_) {
            machine_->shutdown();
            machine_.reset();
        }
        boot(config);
        term::term_reset();
        term::scr_set_mode(config.adapter == pc::Adapter::Mda ? 7 : 3);
        term::scr_video_segment();
        term::scr_scroll(term::SCROLL_UP, 0, 0, term::scr_rows() - 1, 79, 0, 0x07);
        term::term_enter(state(), nullptr);
    }

    term::TermState& state() { return term::term_state(); }

    // Moves the terminal cursor (and the BIOS one) to a cell.
    void at(int row, int col) {
        state().row = int16_t(row);
        state().col = int16_t(col);
        term::term_place_cursor(state());
    }
    void window(int top, int left, int bottom, int right) {
        term::TermState& s = state();
        s.top = int16_t(top);
        s.left = int16_t(left);
        s.bottom = int16_t(bottom);
        s.right = int16_t(right);
    }
    // Writes text straight into video memory from a cell on.
    void paint(int row, int col, const std::string& text, uint8_t attr = 0x07) {
        for (char c : text) term::scr_store_cell(int16_t(row), int16_t(col++), uint8_t(c), attr);
    }
    Cursor cursor() const { return {term::term_state().row, term::term_state().col}; }
};

// A test of one emulator's receive path; the receiver takes the screen of
// the machine that SetUp boots.
template <Emulator E>
class ReceiverTest : public TermTest {
  protected:
    void SetUp() override {
        TermTest::SetUp();
        receiver_.emplace(E);
    }
    Receiver& rx() { return *receiver_; }

  private:
    std::optional<Receiver> receiver_;
};

}  // namespace testsupport
