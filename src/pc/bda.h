// Addresses in the BIOS data area (segment 0040h) and the BIOS ROM.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc::bda {

constexpr uint32_t kBase = 0x400;
constexpr uint32_t kComBase = kBase + 0x00;     // 4 words: COM1-COM4 base addresses
constexpr uint32_t kEquipment = kBase + 0x10;   // equipment word
constexpr uint32_t kMemorySize = kBase + 0x13;  // KiB of conventional memory
constexpr uint32_t kKbdFlags = kBase + 0x17;    // shift flags
constexpr uint32_t kKbdHead = kBase + 0x1A;     // keyboard buffer head offset
constexpr uint32_t kKbdTail = kBase + 0x1C;     // keyboard buffer tail offset
constexpr uint32_t kKbdBuffer = kBase + 0x1E;   // 16-word buffer
constexpr uint32_t kVideoMode = kBase + 0x49;
constexpr uint32_t kVideoColumns = kBase + 0x4A;
constexpr uint32_t kVideoPageSize = kBase + 0x4C;
constexpr uint32_t kCursorPos = kBase + 0x50;    // 8 words, one per page: row << 8 | col
constexpr uint32_t kCursorShape = kBase + 0x60;  // end line, start line
constexpr uint32_t kActivePage = kBase + 0x62;
constexpr uint32_t kCrtcBase = kBase + 0x63;
constexpr uint32_t kTicks = kBase + 0x6C;       // dword tick count since midnight
constexpr uint32_t kMidnight = kBase + 0x70;    // set when the count rolls over
constexpr uint32_t kComTimeout = kBase + 0x7C;  // 4 bytes: COM1-COM4 time-outs
constexpr uint32_t kKbdStart = kBase + 0x80;    // keyboard buffer start offset
constexpr uint32_t kKbdEnd = kBase + 0x82;      // keyboard buffer end offset
constexpr uint32_t kVideoRows = kBase + 0x84;   // rows on screen minus one
constexpr uint32_t kCharHeight = kBase + 0x85;  // scan lines per character
constexpr uint32_t kVideoCtl = kBase + 0x87;    // EGA/VGA control
constexpr uint32_t kVideoSwitches = kBase + 0x88;

// Ticks in a day at 18.2065 Hz: the count wraps to 0 when it reaches this.
constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace pc::bda

namespace pc::rom {

constexpr uint16_t kSegment = 0xF000;
// The lone IRET that unused vectors point to.
constexpr FarPtr kIret{kSegment, 0xFF53};
// The word at F000:FF01 holds the offset of the default hardware handler.
constexpr FarPtr kDefaultHandlerOffsetWord{kSegment, 0xFF01};
constexpr FarPtr kDefaultHandler{kSegment, 0xFF47};
constexpr FarPtr kInt08{kSegment, 0xFEA5};
constexpr FarPtr kInt15{kSegment, 0xF859};
constexpr FarPtr kConfigTable{kSegment, 0xE6F5};
// Further BIOS services are placed from here on, 16 bytes apart.
constexpr FarPtr kServices{kSegment, 0xE000};

}  // namespace pc::rom
