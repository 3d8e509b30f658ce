/*
 * Turns a colour string into attribute bytes. parse_colours() cuts it at the commas and gives each
 * pair that is not blank to parse_pair(), which takes out "+" and "*", has both halves read by
 * parse_side() and packs the result: foreground in the low four bits, background in bits 4 to 6,
 * blinking in bit 7. One unreadable pair among the first five makes the whole string fail, so no
 * half-changed set is returned.
 */
#include "runtime/colour.h"

#include <cctype>
#include <string>
#include <vector>

namespace runtime {

namespace {

// The flags stay apart from the colour because their effect on the pair is settled only when both
// sides are known.
struct Side {
    uint8_t colour = 0;
    bool inverse = false;
    bool blank = false;
    bool underline = false;
};

// One side of a pair: letters, or a number 0-15.
std::optional<Side> parse_side(std::string_view s) {
    Side side;
    // A missing side counts as black, so "W" alone is white on black.
    if (s.empty()) return side;
    if (std::isdigit((unsigned char)s[0])) {
        int v = 0;
        for (char c : s) {
            if (!std::isdigit((unsigned char)c)) return std::nullopt;
            v = v * 10 + (c - '0');
            // Checked at each digit, which also keeps a long number from overflowing.
            if (v > 15) return std::nullopt;
        }
        side.colour = uint8_t(v);
        return side;
    }
    for (char c : s) {
        switch (std::toupper((unsigned char)c)) {
            case 'N':
                break;
            case 'B':
                // Letters are combined bit by bit, so their order does not matter: "BG" and "GB"
                // both give 3.
                side.colour |= 1;
                break;
            case 'G':
                side.colour |= 2;
                break;
            case 'R':
                side.colour |= 4;
                break;
            case 'W':
                side.colour |= 7;
                break;
            case 'X':
                side.blank = true;
                break;
            case 'I':
                side.inverse = true;
                break;
            case 'U':
                side.underline = true;
                break;
            default:
                return std::nullopt;
        }
    }
    return side;
}

std::optional<uint8_t> parse_pair(std::string_view pair) {
    bool bright = false, blink = false;
    std::string clean;
    for (char c : pair) {
        if (c == '+')
            bright = true;
        else if (c == '*')
            blink = true;
        else if (c != ' ')
            clean += c;
    }
    size_t slash = clean.find('/');
    auto fore = parse_side(std::string_view(clean).substr(0, slash));
    auto back = parse_side(slash == std::string::npos ? std::string_view()
                                                      : std::string_view(clean).substr(slash + 1));
    if (!fore || !back) return std::nullopt;
    uint8_t f = fore->colour, b = back->colour;
    // Inverse on either side replaces both colours by black on white; underline and blank come
    // later and so work on that result.
    if (fore->inverse || back->inverse) {
        f = 0;
        b = 7;
    }
    if (fore->underline) f = 1;  // the underline attribute of a monochrome adapter
    if (fore->blank || back->blank) f = b;
    // "W+/B" has f = 7 and b = 1, giving 0x17, and the bright bit makes it 0x1F.
    uint8_t attr = uint8_t(((b & 0x07) << 4) | (f & 0x0F));
    if (bright) attr |= 0x08;
    // A background of 8 to 15 has a fourth bit with no room in bits 4 to 6; it goes to bit 7, so
    // "0/15" gives 0xF0.
    if (blink || (b & 0x08)) attr |= 0x80;
    return attr;
}

}  // namespace

std::optional<ColourSet> parse_colours(std::string_view spec, const ColourSet& base) {
    ColourSet out = base;
    uint8_t* slots[] = {&out.standard, &out.enhanced, &out.border, &out.background,
                        &out.unselected};
    size_t index = 0;
    size_t start = 0;
    // With "<=" an empty string still makes one pass, over a blank pair, and returns the base
    // unchanged.
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        if (comma == std::string_view::npos) comma = spec.size();
        std::string_view pair = spec.substr(start, comma - start);
        if (index >= std::size(slots)) break;  // pairs beyond the fifth mean nothing
        bool empty = pair.find_first_not_of(' ') == std::string_view::npos;
        if (!empty) {
            auto attr = parse_pair(pair);
            if (!attr) return std::nullopt;
            *slots[index] = *attr;
        }
        // Blank pairs count too: "W/B,,N" sets the standard and border colours and leaves the
        // enhanced one.
        ++index;
        start = comma + 1;
    }
    return out;
}

}  // namespace runtime
