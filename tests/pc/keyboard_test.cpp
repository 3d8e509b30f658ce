/*
 * Follows keys from the host through the keyboard controller and interrupt 09h into the BIOS
 * buffer, and out again through interrupt 16h. The buffer holds 15 keys; further ones queue in the
 * controller up to its own limit, and beyond that a key is refused. Most tests run on virtual time
 * and must let the pending interrupt be taken before a key shows in the buffer. The last fixture
 * has a second thread typing while the foreground reads.
 */
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <thread>

#include "pc/bda.h"
#include "support/machine_fixture.h"

namespace {

using pc::Regs;

class KeyboardTest : public testsupport::MachineTest {
  protected:
    void SetUp() override { boot(); }
    // CX matters to service 05h alone, where it is the key to put in the buffer.
    Regs int16(uint8_t ah, uint16_t cx = 0) {
        Regs r;
        r.set_ah(ah);
        r.cx = cx;
        m().cpu().int86(0x16, r);
        return r;
    }
    // Dispatching right away runs int 09h, which moves the key from the controller to the buffer
    // if there is room.
    void press(uint16_t code, uint8_t mods = 0) {
        ASSERT_TRUE(m().keyboard().press(code, mods));
        m().cpu().dispatch_pending();
    }
    uint8_t flags() { return m().memory().peek8(pc::bda::kKbdFlags); }
};

TEST_F(KeyboardTest, KeysReachTheBufferInOrderAndPeekLeavesThem) {
    EXPECT_TRUE(int16(0x01).zero()) << "empty buffer";
    press(0x1E61);
    press(0x2D00);
    // The buffer starts at offset 1Eh and a key takes two bytes, so two keys put the tail at 1Eh +
    // 4 = 22h.
    EXPECT_EQ(m().memory().peek16(pc::bda::kKbdTail), 0x22);
    Regs r = int16(0x01);
    EXPECT_FALSE(r.zero());
    EXPECT_EQ(r.ax, 0x1E61);
    // 01h and 11h look at a key and leave it there; 00h and 10h take it out.
    EXPECT_EQ(int16(0x11).ax, 0x1E61);
    EXPECT_EQ(int16(0x00).ax, 0x1E61);
    EXPECT_EQ(int16(0x10).ax, 0x2D00);
    EXPECT_TRUE(int16(0x11).zero());
    EXPECT_EQ(m().pic().in_service(0), 0) << "int 09h acknowledged each key";
}

TEST_F(KeyboardTest, StandardServicesHideEnhancedKeys) {
    struct Case {
        uint16_t code;
        int standard;  // what 00h/01h give; -1: skipped
        uint16_t enhanced;
    } cases[] = {
        {0x48E0, 0x4800, 0x48E0},  // grey Up
        {0x73E0, 0x7300, 0x73E0},  // grey Ctrl-Left
        {0xE00D, 0x1C0D, 0xE00D},  // keypad Enter
        {0xE00A, 0x1C0A, 0xE00A},  // keypad Ctrl-Enter
        {0xE02F, 0x352F, 0xE02F},  // keypad /
        {0x8500, -1, 0x8500},      // F11
        {0x8C00, -1, 0x8C00},      // Alt-F12
        {0x8DE0, -1, 0x8DE0},      // Ctrl-Up
        {0x9800, -1, 0x9800},      // Alt-Up
        {0x8400, 0x8400, 0x8400},  // Ctrl-PgUp is a standard key
        {0x3B00, 0x3B00, 0x3B00}, {0x2D18, 0x2D18, 0x2D18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        press(c.code);
        // Enter goes in behind the key under test, so where a standard service passes over a
        // hidden key, it has Enter to give and does not wait.
        press(0x1C0D);
        // The enhanced look has to come first, since the standard services drop a key they do not
        // show, and F11 would be gone.
        EXPECT_EQ(int16(0x11).ax, c.enhanced);
        Regs peek = int16(0x01);
        EXPECT_EQ(peek.ax, c.standard < 0 ? 0x1C0D : c.standard);
        EXPECT_EQ(int16(0x00).ax, c.standard < 0 ? 0x1C0D : c.standard);
        // A key the standard service showed leaves Enter still to be read; a hidden one has
        // already let Enter through. Both ways the buffer ends empty.
        if (c.standard >= 0) {
            EXPECT_EQ(int16(0x00).ax, 0x1C0D);
        }
        EXPECT_TRUE(int16(0x11).zero());
    }
}

TEST_F(KeyboardTest, TypedAheadKeysWaitWhileTheBufferIsFull) {
    // 15 of the 20 keys fill the buffer and 5 stay in the controller. Each read below frees a
    // place, and dispatching lets the next waiting key move up, so the order holds.
    for (int i = 0; i < 20; ++i) press(uint16_t(0x1E00 | i));
    EXPECT_EQ(m().keyboard().pending(), 5u) << "the buffer holds 15 keys";
    for (int i = 0; i < 20; ++i) {
        m().cpu().dispatch_pending();
        ASSERT_EQ(int16(0x00).ax, 0x1E00 | i);
    }
    EXPECT_EQ(m().keyboard().pending(), 0u);
    EXPECT_EQ(m().video().bells(), 0u);
}

TEST_F(KeyboardTest, AKeyBeyondEveryBufferIsRefusedWithABeep) {
    for (size_t i = 0; i < 15 + pc::Keyboard::kMaxPending; ++i) press(0x1E61);
    EXPECT_FALSE(m().keyboard().press(0x1E61));
    EXPECT_EQ(m().video().bells(), 1u);
}

// Unlike press, a refused offer stays silent and promises a call once there is room. Two refusals
// in a row must still lead to a single call.
TEST_F(KeyboardTest, AnOfferedKeyBeyondEveryBufferWaitsWithTheHostUntilHalfTheRoomIsFree) {
    const size_t all = 15 + pc::Keyboard::kMaxPending;
    int told = 0;
    auto offer = [&](uint16_t code) {
        bool taken = m().keyboard().offer(code, 0, [&] { ++told; });
        m().cpu().dispatch_pending();
        return taken;
    };
    for (size_t i = 0; i < all; ++i) ASSERT_TRUE(offer(uint16_t(0x1000 + i)));
    EXPECT_FALSE(offer(0x1E61));
    EXPECT_FALSE(offer(0x1E61)) << "asked again, still no room";
    EXPECT_EQ(m().video().bells(), 0u) << "the host keeps the key: no beep";
    size_t read = 0;
    // The bound on reads ends the loop if the call does not come, leaving the check on told to
    // report it.
    while (told == 0 && read < all) {
        ASSERT_EQ(int16(0x10).ax, uint16_t(0x1000 + read));
        ++read;
        m().cpu().dispatch_pending();
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(m().keyboard().pending(), pc::Keyboard::kMaxPending / 2 - 1)
        << "told once the controller held half of what it can";
    // The keyboard did not keep the refused key, so the host has to offer it again.
    ASSERT_TRUE(offer(0x1E61));
    while (read < all) {
        ASSERT_EQ(int16(0x10).ax, uint16_t(0x1000 + read));
        ++read;
        m().cpu().dispatch_pending();
    }
    EXPECT_EQ(int16(0x10).ax, 0x1E61) << "the offered key comes last, in order";
    EXPECT_EQ(told, 1);
}

TEST_F(KeyboardTest, Int09BeepsAndDropsAKeyWhenTheBufferFilledMeanwhile) {
    // With interrupts off int 09h cannot run, so the key stays raised while service 05h fills the
    // buffer behind its back. Enabling runs int 09h, which finds no room, beeps and lets the key
    // go; it must not stay pending.
    m().cpu().int_disable();
    ASSERT_TRUE(m().keyboard().press(0x2D00));  // raised, not yet taken
    for (int i = 0; i < 15; ++i) EXPECT_EQ(int16(0x05, uint16_t(0x1E00 | i)).al(), 0);
    EXPECT_EQ(int16(0x05, 0x1F73).al(), 1) << "05h reports a full buffer";
    m().cpu().int_enable();
    EXPECT_EQ(m().video().bells(), 1u);
    EXPECT_EQ(m().keyboard().pending(), 0u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(int16(0x00).ax, 0x1E00 | i);
    EXPECT_TRUE(int16(0x01).zero());
}

TEST_F(KeyboardTest, ModifiersShowInTheShiftFlagsWhileTheKeyIsDown) {
    EXPECT_EQ(flags(), pc::kbd::kNumLock);
    press(0x2D00, pc::kbd::kAlt);
    EXPECT_EQ(int16(0x02).al(), pc::kbd::kNumLock | pc::kbd::kAlt);
    EXPECT_EQ(int16(0x12).ah() & 0x03, 0x02) << "left Alt";
    m().advance_ns(pc::Keyboard::kHoldNs / 2);
    // Ctrl goes down half way through Alt's hold. When Alt's hold ends, half a hold later, that
    // release must not clear Ctrl, which has half a hold left.
    press(0x1E01, pc::kbd::kCtrl);
    m().advance_ns(pc::Keyboard::kHoldNs / 2 + 1);
    EXPECT_EQ(flags() & pc::kbd::kModifiers, pc::kbd::kCtrl) << "the Alt release came late";
    m().advance_ns(pc::Keyboard::kHoldNs);
    EXPECT_EQ(flags(), pc::kbd::kNumLock);
    // The grey and the keypad Ins key work on the same flag, so the second undoes the first.
    press(0x52E0);
    EXPECT_EQ(flags() & pc::kbd::kInsert, pc::kbd::kInsert) << "Ins toggles insert mode";
    press(0x5200);
    EXPECT_EQ(flags() & pc::kbd::kInsert, 0);
}

TEST_F(KeyboardTest, ControllerPortsShowTheWaitingKey) {
    EXPECT_EQ(m().io().in8(0x64) & 0x01, 0);
    // Pressed without dispatching, so the scan code is still at the controller: status bit 0 is
    // set and port 60h shows 1Eh, the high byte of the key code.
    m().keyboard().press(0x1E61);
    {
        // Asking the device directly goes round the bus, so the lock has to be taken here.
        std::lock_guard lock(m().io().device_mutex());
        EXPECT_EQ(m().keyboard().io_read(0x64) & 0x01, 0x01);
        EXPECT_EQ(m().keyboard().io_read(0x60), 0x1E);
    }
    m().cpu().dispatch_pending();
    EXPECT_EQ(m().io().in8(0x64) & 0x01, 0);
}

TEST_F(KeyboardTest, ReadWaitsInIdleUntilAKeyComes) {
    // Nothing but the waiting read moves virtual time on, so the key can come only if the read
    // idles through five ticks.
    m().loop().schedule_after(5 * m().clock().tick_ns(), [this] { m().keyboard().press(0x011B); });
    EXPECT_EQ(int16(0x00).ax, 0x011B);
    EXPECT_GE(m().memory().peek32(pc::bda::kTicks), 4u) << "virtual time passed in idle()";
}

TEST_F(KeyboardTest, ReadWaitsWithInterruptsOnAndGivesTheCallersFlagBack) {
    // The key comes by interrupt, so the read has to switch interrupts on while it waits, then
    // leave the flag off as it found it.
    m().cpu().int_disable();
    m().loop().schedule_after(m().clock().tick_ns(), [this] { m().keyboard().press(0x1C0D); });
    EXPECT_EQ(int16(0x00).ax, 0x1C0D);
    EXPECT_FALSE(m().cpu().interrupts_enabled());
    m().cpu().int_enable();
}

class ThreadedKeyboardTest : public testsupport::MachineTest {};

TEST_F(ThreadedKeyboardTest, KeysPressedOnAnotherThreadReachAWaitingRead) {
    auto c = testsupport::stepped_config();
    c.stepped = false;
    boot(c);
    std::thread typist([this] {
        // The codes differ, so a lost, doubled or swapped key shows at once on the reading side,
        // which sleeps and wakes while the keys come in.
        for (int i = 0; i < 40; ++i) m().keyboard().press(uint16_t(0x1E00 | i));
    });
    for (int i = 0; i < 40; ++i) {
        pc::Regs r;
        r.set_ah(0x10);
        m().cpu().int86(0x16, r);
        ASSERT_EQ(r.ax, 0x1E00 | i);
    }
    typist.join();
}

}  // namespace
