// Graphic rendition (a control sequence with final m), shared by the ANSI
// and VT-100 emulators, which differ in what each parameter does.
#pragma once

#include <cstdint>

#include "term/state.h"

namespace term {

// The attribute after one parameter.
using RenditionStep = uint8_t (*)(uint8_t attr, int16_t param, const TermState& s);

// Applies every parameter in order to the current attribute; a sequence
// without parameters acts as a single 0.
void select_rendition(TermState& s, const char* params, RenditionStep step);

// Foreground and background swapped, intensity and blink kept.
inline uint8_t reverse_video(uint8_t a) {
    return uint8_t((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

}  // namespace term
