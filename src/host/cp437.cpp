/*
 * Translates between PC bytes and Unicode characters. One table indexed by byte answers the
 * forward direction, and a copy of it sorted by character, built on first use, is searched for the
 * reverse.
 */
#include "host/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {

namespace {

// The index is the byte itself, so entry 41h is 'A'. Entries 00h and 20h are both a plain space,
// while FFh is the no-break space and so stays distinct.
constexpr char32_t kTable[256] = {
    U' ',      U'☺', U'☻',  U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○',  U'◙', U'♂', U'♀', U'♪', U'♫',
    U'☼',      U'►', U'◄',  U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑',  U'↓', U'→', U'←', U'∟', U'↔',
    U'▲',      U'▼', U' ',  U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',',
    U'-',      U'.', U'/',  U'0', U'1', U'2', U'3', U'4', U'5', U'6',  U'7', U'8', U'9', U':', U';',
    U'<',      U'=', U'>',  U'?', U'@', U'A', U'B', U'C', U'D', U'E',  U'F', U'G', U'H', U'I', U'J',
    U'K',      U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W', U'X', U'Y',
    U'Z',      U'[', U'\\', U']', U'^', U'_', U'`', U'a', U'b', U'c',  U'd', U'e', U'f', U'g', U'h',
    U'i',      U'j', U'k',  U'l', U'm', U'n', U'o', U'p', U'q', U'r',  U's', U't', U'u', U'v', U'w',
    U'x',      U'y', U'z',  U'{', U'|', U'}', U'~', U'⌂', U'Ç', U'ü',  U'é', U'â', U'ä', U'à', U'å',
    U'ç',      U'ê', U'ë',  U'è', U'ï', U'î', U'ì', U'Ä', U'Å', U'É',  U'æ', U'Æ', U'ô', U'ö', U'ò',
    U'û',      U'ù', U'ÿ',  U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  U'á', U'í', U'ó', U'ú', U'ñ',
    U'Ñ',      U'ª', U'º',  U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«',  U'»', U'░', U'▒', U'▓', U'│',
    U'┤',      U'╡', U'╢',  U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜',  U'╛', U'┐', U'└', U'┴', U'┬',
    U'├',      U'─', U'┼',  U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠',  U'═', U'╬', U'╧', U'╨', U'╤',
    U'╥',      U'╙', U'╘',  U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█',  U'▄', U'▌', U'▐', U'▀', U'α',
    U'ß',      U'Γ', U'π',  U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω',  U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡',      U'±', U'≥',  U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙',  U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0',
};

using Reverse = std::array<std::pair<char32_t, uint8_t>, 256>;

// Sorted by character; where two bytes share a glyph (the blanks) the
// lower byte wins.
Reverse build_reverse() {
    Reverse r{};
    for (int i = 0; i < 256; ++i) r[size_t(i)] = {kTable[i], uint8_t(i)};
    // Only the characters are compared, so stability is what keeps equal ones in byte order: 00h
    // stays ahead of 20h.
    std::stable_sort(r.begin(), r.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return r;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) {
    return kTable[byte];
}

std::optional<uint8_t> unicode_to_cp437(char32_t c) {
    // Built once, on the first call, and only read afterwards.
    static const Reverse reverse = build_reverse();
    auto it = std::lower_bound(reverse.begin(), reverse.end(), c,
                               [](const auto& e, char32_t v) { return e.first < v; });
    // The search stops at the first entry not below c, which may be another character. U+000D, for
    // one, gives nothing, because the table holds a note at 0Dh and not the control code.
    if (it == reverse.end() || it->first != c) return std::nullopt;
    // The search lands on 00h for a space, so the ordinary space byte is returned explicitly.
    if (c == U' ') return uint8_t(0x20);
    return it->second;
}

}  // namespace host
