/*
 * Turns a terminal's byte stream into BIOS key codes by matching one key at a time at the front of
 * a buffer. feed() appends bytes and drains; match() picks a matcher by the first byte, and the
 * matcher returns how many bytes it used and the key, if they make one. Zero bytes used means the
 * sequence may still grow, so the bytes stay in held_ until more arrive or expire() drains with
 * final set, which makes the matchers settle for what is there. The code tables are fixed, so
 * held_ and last_ns_ are the only state that changes between calls.
 */
#include "host/key_decoder.h"

#include <array>
#include <optional>

#include "host/cp437.h"
#include "pc/keyboard.h"

namespace host {

namespace {

using pc::kbd::kAlt;
using pc::kbd::kCtrl;
using pc::kbd::kLeftShift;

// The keys that escape sequences name, and their codes alone and with
// Shift, Ctrl and Alt (0: the PC has no such key). When several modifiers
// are held, Alt wins over Ctrl and Ctrl over Shift, as in the BIOS.
enum Named {
    // Each value is the row of kNamedCodes for that key, so both lists must change together.
    // tilde_key(), keypad_key() and match_csi() add offsets to kF1, kF6 and kKp0, so those runs
    // must stay unbroken.
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kPgUp,
    kPgDn,
    kIns,
    kDel,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kF11,
    kF12,
    kTab,
    kKp0,
    kKp1,
    kKp2,
    kKp3,
    kKp4,
    kKp5,
    kKp6,
    kKp7,
    kKp8,
    kKp9,
    kKpDot,
    kKpEnter,
    kKpPlus,
    kKpMinus,
    kKpStar,
    kKpSlash,
    kNamedCount
};

struct Codes {
    uint16_t plain, shift, ctrl, alt;
};

constexpr std::array<Codes, kNamedCount> kNamedCodes = {{
    {0x48E0, 0x48E0, 0x8DE0, 0x9800},  // Up
    {0x50E0, 0x50E0, 0x91E0, 0xA000},  // Down
    {0x4BE0, 0x4BE0, 0x73E0, 0x9B00},  // Left
    {0x4DE0, 0x4DE0, 0x74E0, 0x9D00},  // Right
    {0x47E0, 0x47E0, 0x77E0, 0x9700},  // Home
    {0x4FE0, 0x4FE0, 0x75E0, 0x9F00},  // End
    {0x49E0, 0x49E0, 0x84E0, 0x9900},  // PgUp
    {0x51E0, 0x51E0, 0x76E0, 0xA100},  // PgDn
    {0x52E0, 0x52E0, 0x92E0, 0xA200},  // Ins
    {0x53E0, 0x53E0, 0x93E0, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    // The keypad as the BIOS gives it with Num Lock on.
    {0x5230, 0x5200, 0x9200, 0},  // 0
    {0x4F31, 0x4F00, 0x7500, 0},
    {0x5032, 0x5000, 0x9100, 0},
    {0x5133, 0x5100, 0x7600, 0},
    {0x4B34, 0x4B00, 0x7300, 0},
    {0x4C35, 0x4C00, 0x8F00, 0},
    {0x4D36, 0x4D00, 0x7400, 0},
    {0x4737, 0x4700, 0x7700, 0},
    {0x4838, 0x4800, 0x8D00, 0},
    {0x4939, 0x4900, 0x8400, 0},       // 9
    {0x532E, 0x5300, 0x9300, 0},       // .
    {0xE00D, 0xE00D, 0xE00A, 0xA600},  // Enter
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // +
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // -
    {0x372A, 0x372A, 0x9600, 0x3700},  // *
    {0xE02F, 0xE02F, 0x9500, 0xA400},  // /
}};

// The main keys of the US keyboard: scan code, character alone, with Shift,
// with Ctrl (0: none) and the Alt code.
struct MainKey {
    uint8_t scan;
    char plain, shifted;
    // 0 means no Ctrl code, except for the 2 key, whose Ctrl character is NUL itself.
    uint8_t ctrl;
    uint16_t alt;
};

constexpr MainKey kMainKeys[] = {
    {0x02, '1', '!', 0, 0x7800},     {0x03, '2', '@', 0x00, 0x7900}, {0x04, '3', '#', 0, 0x7A00},
    {0x05, '4', '$', 0, 0x7B00},     {0x06, '5', '%', 0, 0x7C00},    {0x07, '6', '^', 0x1E, 0x7D00},
    {0x08, '7', '&', 0, 0x7E00},     {0x09, '8', '*', 0, 0x7F00},    {0x0A, '9', '(', 0, 0x8000},
    {0x0B, '0', ')', 0, 0x8100},     {0x0C, '-', '_', 0x1F, 0x8200}, {0x0D, '=', '+', 0, 0x8300},
    {0x10, 'q', 'Q', 0x11, 0x1000},  {0x11, 'w', 'W', 0x17, 0x1100}, {0x12, 'e', 'E', 0x05, 0x1200},
    {0x13, 'r', 'R', 0x12, 0x1300},  {0x14, 't', 'T', 0x14, 0x1400}, {0x15, 'y', 'Y', 0x19, 0x1500},
    {0x16, 'u', 'U', 0x15, 0x1600},  {0x17, 'i', 'I', 0x09, 0x1700}, {0x18, 'o', 'O', 0x0F, 0x1800},
    {0x19, 'p', 'P', 0x10, 0x1900},  {0x1A, '[', '{', 0x1B, 0x1A00}, {0x1B, ']', '}', 0x1D, 0x1B00},
    {0x1E, 'a', 'A', 0x01, 0x1E00},  {0x1F, 's', 'S', 0x13, 0x1F00}, {0x20, 'd', 'D', 0x04, 0x2000},
    {0x21, 'f', 'F', 0x06, 0x2100},  {0x22, 'g', 'G', 0x07, 0x2200}, {0x23, 'h', 'H', 0x08, 0x2300},
    {0x24, 'j', 'J', 0x0A, 0x2400},  {0x25, 'k', 'K', 0x0B, 0x2500}, {0x26, 'l', 'L', 0x0C, 0x2600},
    {0x27, ';', ':', 0, 0x2700},     {0x28, '\'', '"', 0, 0x2800},   {0x29, '`', '~', 0, 0x2900},
    {0x2B, '\\', '|', 0x1C, 0x2B00}, {0x2C, 'z', 'Z', 0x1A, 0x2C00}, {0x2D, 'x', 'X', 0x18, 0x2D00},
    {0x2E, 'c', 'C', 0x03, 0x2E00},  {0x2F, 'v', 'V', 0x16, 0x2F00}, {0x30, 'b', 'B', 0x02, 0x3000},
    {0x31, 'n', 'N', 0x0E, 0x3100},  {0x32, 'm', 'M', 0x0D, 0x3200}, {0x33, ',', '<', 0, 0x3300},
    {0x34, '.', '>', 0, 0x3400},     {0x35, '/', '?', 0, 0x3500},    {0x39, ' ', ' ', 0, 0x3920},
};

struct Ascii {
    uint16_t code = 0;
    uint8_t modifiers = 0;
    uint16_t alt = 0;  // the code with Alt held
    bool known = false;
};

// Every byte below 80h as a key, with what Alt makes of it.
std::array<Ascii, 128> build_ascii() {
    std::array<Ascii, 128> t{};
    auto set = [&](uint8_t byte, uint16_t code, uint8_t mods, uint16_t alt) {
        if (t[byte].known) return;  // the first (unshifted, plainest) key wins
        t[byte] = {code, mods, alt, true};
    };
    // Keys whose control byte is theirs rather than a Ctrl-letter's.
    set(0x08, 0x0E08, 0, 0x0E00);  // Backspace (terminals send 08h or 7Fh)
    set(0x7F, 0x0E08, 0, 0x0E00);
    set(0x09, 0x0F09, 0, 0xA500);  // Tab
    set(0x0D, 0x1C0D, 0, 0x1C00);  // Enter
    set(0x1B, 0x011B, 0, 0x0100);  // Esc
    set(0x00, 0x0300, kCtrl, 0);   // Ctrl-@ and Ctrl-Space
    // Runs after the fixed keys, so that H, I, M and [ cannot claim 08h, 09h, 0Dh and 1Bh as Ctrl
    // combinations. The A row gives 1E61h for 'a', 1E41h with Shift for 'A' and 1E01h with Ctrl
    // for 01h, and all three get 1E00h for Alt.
    for (const MainKey& k : kMainKeys) {
        set(uint8_t(k.plain), uint16_t(k.scan << 8 | uint8_t(k.plain)), 0, k.alt);
        set(uint8_t(k.shifted), uint16_t(k.scan << 8 | uint8_t(k.shifted)), kLeftShift, k.alt);
        if (k.ctrl || k.plain == '2') set(k.ctrl, uint16_t(k.scan << 8 | k.ctrl), kCtrl, k.alt);
    }
    return t;
}

const std::array<Ascii, 128>& ascii_table() {
    static const std::array<Ascii, 128> t = build_ascii();
    return t;
}

std::optional<KeyEvent> ascii_key(uint8_t byte) {
    const Ascii& a = ascii_table()[byte & 0x7F];
    if (!a.known) return std::nullopt;
    return KeyEvent{a.code, a.modifiers};
}

// Alt is added to the modifiers the byte itself needs: ESC A gives 1E00h with Left Shift and Alt.
// NUL has no Alt code and gives no key.
std::optional<KeyEvent> alt_key(uint8_t byte) {
    const Ascii& a = ascii_table()[byte & 0x7F];
    if (!a.known || a.alt == 0) return std::nullopt;
    return KeyEvent{a.alt, uint8_t(a.modifiers | kAlt)};
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8.
uint8_t modifiers_from(int param) {
    // A missing parameter arrives as 0 and, like 1, means no modifier. For example 6 leaves 5,
    // which is Shift and Ctrl; Meta counts as Alt.
    int bits = param > 1 ? param - 1 : 0;
    uint8_t m = 0;
    if (bits & 1) m |= kLeftShift;
    if (bits & (2 | 8)) m |= kAlt;
    if (bits & 4) m |= kCtrl;
    return m;
}

std::optional<KeyEvent> named_key(int key, uint8_t mods) {
    // The lookup functions return -1 for a sequence they do not know, and callers pass it on
    // unchecked, so it must be stopped before it becomes an index.
    if (key < 0) return std::nullopt;
    const Codes& c = kNamedCodes[size_t(key)];
    uint16_t code = (mods & kAlt)         ? c.alt
                    : (mods & kCtrl)      ? c.ctrl
                    : (mods & kLeftShift) ? c.shift
                                          : c.plain;
    // The keypad digits and dot have no Alt code. For other keys the event keeps the modifiers as
    // they were held, though the code shows just the winning one.
    if (code == 0) return std::nullopt;
    return KeyEvent{code, mods};
}

// The number after ESC [ in VT220-style sequences (ESC [ n ~).
int tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return kF1 + (n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            // 16 is not used, so the count starts again here: 18 gives kF6 + 1, which is kF7.
            return kF6 + (n - 17);
        case 23:
            return kF11;
        case 24:
            return kF12;
        default:
            return -1;
    }
}

// Final letters shared by CSI and SS3.
int letter_key(uint8_t f) {
    switch (f) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
            return kF1;
        case 'Q':
            return kF2;
        case 'R':
            return kF3;
        case 'S':
            return kF4;
        default:
            return -1;
    }
}

// The keypad in keypad-transmit mode: ESC O and a letter.
int keypad_key(uint8_t f) {
    if (f >= 'p' && f <= 'y') return kKp0 + (f - 'p');
    switch (f) {
        case 'n':
            return kKpDot;
        case 'M':
            return kKpEnter;
        case 'k':
            return kKpPlus;
        case 'm':
            return kKpMinus;
        case 'j':
            return kKpStar;
        case 'o':
            return kKpSlash;
        default:
            return -1;
    }
}

struct Params {
    int first = 0, second = 0, count = 0;
};

// Reads numbers separated by semicolons; an empty one counts as 0. "1;5" gives 1 and 5, ";5" gives
// 0 and 5, and an empty string gives a count of 0. Numbers past the second are counted but not
// kept, and other characters are passed over.
Params parse_params(std::string_view s) {
    Params p;
    int value = 0;
    bool any = false;
    auto end_one = [&] {
        if (p.count == 0) p.first = value;
        if (p.count == 1) p.second = value;
        ++p.count;
        value = 0;
        any = false;
    };
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // Growth stops once the value has five digits, so a long run of digits cannot overflow
            // the int.
            if (value < 10000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            end_one();
        }
    }
    if (any || p.count > 0) end_one();
    return p;
}

struct Match {
    size_t used = 0;  // 0: the sequence is not complete yet
    std::optional<KeyEvent> key;
};

constexpr Match kIncomplete{};

std::optional<KeyEvent> csi_key(uint8_t f, std::string_view body) {
    // Such bodies come in a terminal's replies, not its keys: without this test ESC [ ? 1 ; 2 c
    // would be taken for Shift-Right.
    if (!body.empty() && body[0] >= 0x3C && body[0] <= 0x3F) return std::nullopt;  // private
    Params p = parse_params(body);
    uint8_t mods = modifiers_from(p.second);
    switch (f) {
        case '~':
            return named_key(tilde_key(p.first), mods);
        // rxvt marks modified editing keys by their final byte.
        case '$':
            return named_key(tilde_key(p.first), kLeftShift);
        case '^':
            return named_key(tilde_key(p.first), kCtrl);
        case '@':
            return named_key(tilde_key(p.first), kCtrl | kLeftShift);
        case 'Z':
            return named_key(kTab, uint8_t(mods | kLeftShift));
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            return named_key(letter_key(uint8_t(f - 'a' + 'A')), kLeftShift);
        default:
            break;
    }
    // Old xterms put the modifier first for F1-F4: ESC [ 2 P.
    if (p.count == 1 && f >= 'P' && f <= 'S') mods = modifiers_from(p.first);
    return named_key(letter_key(f), mods);
}

Match match_csi(std::string_view b, bool final) {
    size_t i = 2;
    if (i < b.size() && b[i] == '[') {  // the Linux console's F1-F5: ESC [ [ A
        // When time runs out only ESC [ is used, as Alt-[; the second bracket is then matched as a
        // key of its own.
        if (i + 1 >= b.size()) return final ? Match{2, alt_key('[')} : kIncomplete;
        uint8_t f = uint8_t(b[i + 1]);
        if (f >= 'A' && f <= 'E') return {4, named_key(kF1 + (f - 'A'), 0)};
        return {4, std::nullopt};
    }
    while (i < b.size() && uint8_t(b[i]) >= 0x20 && uint8_t(b[i]) <= 0x3F) {
        // A $ would pass as one of the sequence's middle bytes, but after a number it is rxvt's
        // final byte: ESC [ 2 $ is Shift-Ins.
        if (b[i] == '$' && i > 2) break;
        if (i >= KeyDecoder::kMaxSequence) return {i, std::nullopt};
        ++i;
    }
    // At the deadline the bytes count as separate keys: ESC [ 1 left waiting becomes Alt-[ and
    // then a plain 1.
    if (i >= b.size()) return final ? Match{2, alt_key('[')} : kIncomplete;
    uint8_t f = uint8_t(b[i]);
    // A byte that cannot end a sequence is not used up, so an Esc that cuts one short starts the
    // next match.
    if (f != '$' && (f < 0x40 || f > 0x7E)) return {i, std::nullopt};
    return {i + 1, csi_key(f, b.substr(2, i - 2))};
}

Match match_ss3(std::string_view b, bool final) {
    size_t i = 2;
    while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) {
        if (i >= KeyDecoder::kMaxSequence) return {i, std::nullopt};
        ++i;
    }
    if (i >= b.size()) return final ? Match{2, alt_key('O')} : kIncomplete;
    uint8_t f = uint8_t(b[i]);
    Params p = parse_params(b.substr(2, i - 2));
    // A single number is the modifier itself, so ESC O 5 A and ESC O 1 ; 5 A both give Ctrl-Up.
    uint8_t mods = modifiers_from(p.count >= 2 ? p.second : p.first);
    if (f >= 'a' && f <= 'd')  // rxvt's Ctrl with the arrows
        return {i + 1, named_key(letter_key(uint8_t(f - 'a' + 'A')), kCtrl)};
    int key = letter_key(f);
    if (key < 0) key = keypad_key(f);
    return {i + 1, named_key(key, mods)};
}

Match match_escape(std::string_view b, bool final) {
    if (b.size() == 1) return final ? Match{1, ascii_key(0x1B)} : kIncomplete;
    uint8_t n = uint8_t(b[1]);
    if (n == '[') return match_csi(b, final);
    if (n == 'O') return match_ss3(b, final);
    // A second Esc, or Alt with a character the PC has no Alt code for:
    // the first Esc stands alone.
    if (n == 0x1B || n >= 0x80) return {1, ascii_key(0x1B)};
    return {2, alt_key(n)};
}

int utf8_length(uint8_t lead) {
    // C0h, C1h and F5h up never start valid UTF-8, and 80h to BFh only continue it; the 0 returned
    // for them makes match_high() fall back to Alt.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

Match match_high(std::string_view b, bool final, bool utf8) {
    uint8_t lead = uint8_t(b[0]);
    // The fallback uses just the lead byte, so those after it are matched afresh: E1h is Alt with
    // 61h, which is Alt-A.
    Match meta{1, alt_key(lead & 0x7F)};
    int len = utf8 ? utf8_length(lead) : 0;
    if (len == 0) return meta;
    // The mask keeps the lead's payload bits: 1Fh, 0Fh or 07h for lengths 2, 3 and 4. C3h A9h
    // gives 3, then 3 << 6 | 29h, which is E9h.
    char32_t cp = lead & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if (size_t(k) >= b.size()) return final ? meta : kIncomplete;
        uint8_t cont = uint8_t(b[size_t(k)]);
        if ((cont & 0xC0) != 0x80) return meta;
        cp = (cp << 6) | (cont & 0x3F);
    }
    auto byte = unicode_to_cp437(cp);
    // A character without a CP437 byte from 80h up is used up whole, so its bytes do not turn into
    // Alt keys.
    if (!byte || *byte < 0x80) return {size_t(len), std::nullopt};
    return {size_t(len), KeyEvent{*byte, 0}};
}

Match match(std::string_view b, bool final, bool utf8) {
    uint8_t c = uint8_t(b[0]);
    if (c == 0x1B) return match_escape(b, final);
    if (c >= 0x80) return match_high(b, final, utf8);
    return {1, ascii_key(c)};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t now_ns, std::vector<KeyEvent>& out) {
    // Returns before last_ns_ changes, so that an empty read does not put off the deadline.
    if (bytes.empty()) return;
    held_.append(bytes);
    // The wait runs from the newest bytes, so each arrival gives an unfinished sequence the full
    // time again.
    last_ns_ = now_ns;
    drain(false, out);
}

void KeyDecoder::expire(int64_t now_ns, std::vector<KeyEvent>& out) {
    if (held_.empty() || now_ns < deadline()) return;
    drain(true, out);
}

void KeyDecoder::drain(bool final, std::vector<KeyEvent>& out) {
    size_t pos = 0;
    while (pos < held_.size()) {
        Match m = match(std::string_view(held_).substr(pos), final, utf8_);
        // Happens just when final is false: with it set each matcher uses at least one byte, so
        // expire() leaves held_ empty.
        if (m.used == 0) break;
        if (m.key) out.push_back(*m.key);
        pos += m.used;
    }
    held_.erase(0, pos);
}

}  // namespace host
