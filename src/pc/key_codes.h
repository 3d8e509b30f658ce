// The codes of the BIOS keyboard service (int 16h) for the keys the
// program names: scan code in the high byte, character in the low byte.
#pragma once

#include <cstdint>

namespace pc::key {

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kShiftTab = 0x0F00;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kPgUp = 0x4900;
constexpr uint16_t kPgDn = 0x5100;
constexpr uint16_t kIns = 0x5200;
constexpr uint16_t kDel = 0x5300;
constexpr uint16_t kCtrlLeft = 0x7300;
constexpr uint16_t kCtrlRight = 0x7400;
constexpr uint16_t kCtrlEnd = 0x7500;
constexpr uint16_t kCtrlPgDn = 0x7600;
constexpr uint16_t kCtrlHome = 0x7700;
constexpr uint16_t kCtrlPgUp = 0x8400;
constexpr uint16_t kCtrlW = 0x1117;
constexpr uint16_t kCtrlX = 0x2D18;
constexpr uint16_t kCtrlY = 0x1519;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kF2 = 0x3C00;
constexpr uint16_t kF3 = 0x3D00;
constexpr uint16_t kF4 = 0x3E00;
constexpr uint16_t kAltB = 0x3000;
constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kAltD = 0x2000;
constexpr uint16_t kAltE = 0x1200;
constexpr uint16_t kAltF = 0x2100;
constexpr uint16_t kAltH = 0x2300;
constexpr uint16_t kAltI = 0x1700;
constexpr uint16_t kAltM = 0x3200;
constexpr uint16_t kAltP = 0x1900;
constexpr uint16_t kAltR = 0x1300;
constexpr uint16_t kAltS = 0x1F00;
constexpr uint16_t kAltV = 0x2F00;
constexpr uint16_t kAltX = 0x2D00;
constexpr uint16_t kAltY = 0x1500;
constexpr uint16_t kAltZ = 0x2C00;
constexpr uint16_t kAltF4 = 0x6B00;
constexpr uint16_t kAltF10 = 0x7100;
constexpr uint16_t kBackquote = 0x2960;

// The keypad with Num Lock on.
constexpr uint16_t kPad0 = 0x5230;
constexpr uint16_t kPad1 = 0x4F31;
constexpr uint16_t kPad2 = 0x5032;
constexpr uint16_t kPad3 = 0x5133;
constexpr uint16_t kPad4 = 0x4B34;
constexpr uint16_t kPad5 = 0x4C35;
constexpr uint16_t kPad6 = 0x4D36;
constexpr uint16_t kPad7 = 0x4737;
constexpr uint16_t kPad8 = 0x4838;
constexpr uint16_t kPad9 = 0x4939;
constexpr uint16_t kPadMinus = 0x4A2D;
constexpr uint16_t kPadStar = 0x372A;
constexpr uint16_t kPadPlus = 0x4E2B;
constexpr uint16_t kPadEnter = 0xE00D;

// Alt-0 is 8100h, Alt-1 to Alt-9 are 7800h to 8000h.
constexpr uint16_t alt_digit(int digit) {
    return digit == 0 ? 0x8100 : uint16_t(0x7700 + 0x100 * digit);
}

// The character of a key code, 0 for keys that carry none.
constexpr uint8_t character(uint16_t code) {
    return uint8_t(code);
}

}  // namespace pc::key
