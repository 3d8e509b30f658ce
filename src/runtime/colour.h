// Colour strings: comma-separated attribute pairs "fore/back", the first the
// standard colour, then enhanced, border, background and unselected.
// Letters: N black, B blue, G green, BG cyan, R red, RB magenta, GR brown,
// W white, X blank, I inverse, U underline; "+" anywhere in a pair makes the
// foreground bright and "*" makes it blink; a number 0-15 names a colour
// directly ("7/0"). A pair left empty keeps its earlier value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

struct ColourSet {
    uint8_t standard = 0x07;
    uint8_t enhanced = 0x70;
    uint8_t border = 0x00;
    uint8_t background = 0x00;
    uint8_t unselected = 0x70;
};

// The colours a string gives, starting from `base`; nothing for a string
// that cannot be read.
std::optional<ColourSet> parse_colours(std::string_view spec, const ColourSet& base = {});

}  // namespace runtime
