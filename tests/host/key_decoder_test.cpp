/*
 * Turns the bytes a terminal sends into BIOS key codes and checks codes, modifiers and timing.
 * Time is an argument of feed() and expire(), so the tests choose their own clock and do not
 * sleep. Bytes that could begin a longer sequence are held until more arrive or expire() reaches
 * the deadline; the decode() helper does both steps for tests that care only about the final keys.
 * Tests of the wait itself call the two in turn with rising times.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/keyboard.h"

namespace {

using host::KeyDecoder;
using host::KeyEvent;
using namespace std::string_literals;

// Times are in nanoseconds; this is one millisecond.
constexpr int64_t kMs = 1'000'000;

// Leaves the modifiers out, so that a test can compare with a plain list of codes.
std::vector<uint16_t> codes(const std::vector<KeyEvent>& keys) {
    std::vector<uint16_t> c;
    for (const KeyEvent& k : keys) c.push_back(k.code);
    return c;
}

// Everything the bytes give once the terminal has gone quiet.
std::vector<KeyEvent> decode(const std::string& bytes, bool utf8 = true) {
    KeyDecoder d(utf8);
    std::vector<KeyEvent> out;
    d.feed(bytes, 0, out);
    // One second is far beyond the 50 ms wait, so anything held is settled here. A deadline of -1
    // then means that nothing is waiting.
    d.expire(1000 * kMs, out);
    EXPECT_EQ(d.deadline(), -1);
    return out;
}

TEST(KeyDecoderTest, SequencesGiveBiosKeyCodes) {
    struct Case {
        // A std::string, so that the NUL key can be given with the s suffix; a plain literal would
        // end before it. Some literals below are split after \x1b because a digit straight after
        // it would be read as part of the hex escape.
        std::string bytes;
        // The high byte is the scan code and the low byte the character: 'a' is 0x1E61. Alt keys
        // have character 0, as in 0x2D00 for Alt-X, and the separate cursor keys have 0xE0. A
        // character that arrives as UTF-8 has scan code 0, so e with an acute accent is 0x0082. An
        // empty list means that the bytes are swallowed without a key.
        std::vector<uint16_t> codes;
    } cases[] = {
        // Main keys with their scan codes, Shift and Ctrl.
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"1", {0x0231}},
        {"!", {0x0221}},
        {" ", {0x3920}},
        {"/", {0x352F}},
        {"?", {0x353F}},
        {"`", {0x2960}},
        {"\\", {0x2B5C}},
        {"~", {0x297E}},
        {"\r", {0x1C0D}},
        {"\t", {0x0F09}},
        {"\x7f", {0x0E08}},
        {"\x08", {0x0E08}},
        {"\x1b", {0x011B}},
        {"\x03", {0x2E03}},
        {"\x18", {0x2D18}},
        {"\x05", {0x1205}},
        {"\n", {0x240A}},
        {"\x00"s, {0x0300}},
        {"\x1c", {0x2B1C}},
        {"\x1f", {0x0C1F}},
        // Alt by an ESC prefix.
        {"\x1bx", {0x2D00}},
        {"\x1bX", {0x2D00}},
        {"\x1b"
         "1",
         {0x7800}},
        {"\x1b"
         "9",
         {0x8000}},
        {"\x1b"
         "0",
         {0x8100}},
        {"\x1b-", {0x8200}},
        {"\x1b=", {0x8300}},
        {"\x1b\r", {0x1C00}},
        {"\x1b\x7f", {0x0E00}},
        {"\x1b\x18", {0x2D00}},
        {"\x1b`", {0x2900}},
        // Alt by the meta bit, where the byte cannot be UTF-8.
        {"\xf8", {0x2D00}},
        {"\xb1", {0x7800}},
        {"\xe1", {0x1E00}},
        // UTF-8 characters that the PC has.
        {"\xc3\xa9", {0x0082}},
        {"\xc3\x9f", {0x00E1}},
        {"\xc2\xa3", {0x009C}},
        {"\xe2\x82\xac", {}},
        {"\xe2\x98\xba", {}},
        // Function keys, plain and modified, in each terminal's dialect.
        {"\x1bOP", {0x3B00}},
        {"\x1bOS", {0x3E00}},
        {"\x1b[11~", {0x3B00}},
        {"\x1b[15~", {0x3F00}},
        {"\x1b[21~", {0x4400}},
        {"\x1b[23~", {0x8500}},
        {"\x1b[24~", {0x8600}},
        {"\x1b[1;2P", {0x5400}},
        {"\x1b[1;5Q", {0x5F00}},
        {"\x1b[1;3R", {0x6A00}},
        {"\x1b[15;2~", {0x5800}},
        {"\x1b[21;5~", {0x6700}},
        {"\x1b[17;3~", {0x6D00}},
        {"\x1b[23;2~", {0x8700}},
        {"\x1b[24;3~", {0x8C00}},
        {"\x1b[24;7~", {0x8C00}},
        {"\x1bO2P", {0x5400}},
        {"\x1b[2P", {0x5400}},
        {"\x1b[[A", {0x3B00}},
        {"\x1b[[E", {0x3F00}},
        // Cursor and editing keys, with Ctrl and Alt.
        {"\x1b[A", {0x48E0}},
        {"\x1bOB", {0x50E0}},
        {"\x1b[C", {0x4DE0}},
        {"\x1b[D", {0x4BE0}},
        {"\x1b[H", {0x47E0}},
        {"\x1b[F", {0x4FE0}},
        {"\x1bOH", {0x47E0}},
        {"\x1b[1~", {0x47E0}},
        {"\x1b[4~", {0x4FE0}},
        {"\x1b[5~", {0x49E0}},
        {"\x1b[6~", {0x51E0}},
        {"\x1b[2~", {0x52E0}},
        {"\x1b[3~", {0x53E0}},
        {"\x1b[1;5A", {0x8DE0}},
        {"\x1b[1;5D", {0x73E0}},
        {"\x1b[1;5C", {0x74E0}},
        {"\x1b[1;5H", {0x77E0}},
        {"\x1b[1;5F", {0x75E0}},
        {"\x1b[5;5~", {0x84E0}},
        {"\x1b[6;5~", {0x76E0}},
        {"\x1b[3;5~", {0x93E0}},
        {"\x1b[1;3B", {0xA000}},
        {"\x1b[1;2A", {0x48E0}},
        {"\x1b[Z", {0x0F00}},
        {"\x1b[5^", {0x84E0}},
        {"\x1bOd", {0x73E0}},
        {"\x1b[a", {0x48E0}},
        // The keypad in keypad-transmit mode.
        {"\x1bOp", {0x5230}},
        {"\x1bOq", {0x4F31}},
        {"\x1bOy", {0x4939}},
        {"\x1bOn", {0x532E}},
        {"\x1bOM", {0xE00D}},
        {"\x1bOk", {0x4E2B}},
        {"\x1bOm", {0x4A2D}},
        {"\x1bOj", {0x372A}},
        {"\x1bOo", {0xE02F}},
        // Sequences that are no key vanish whole.
        {"\x1b[99~", {}},
        {"\x1b[?1;2c", {}},
        {"\x1b[<0;3;4M", {}},
        {"\x1bO5X", {}},
        // Several keys in one read.
        {"ab\x1b[Ac", {0x1E61, 0x3062, 0x48E0, 0x2E63}},
        {"\x1b\x1b[A", {0x011B, 0x48E0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes(decode(c.bytes)), c.codes) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoderTest, ModifiersTravelWithTheKey) {
    using namespace pc::kbd;
    struct Case {
        std::string bytes;
        // Alt-x and Alt-X share the code 0x2D00, so only the modifiers tell them apart. In the
        // sequences the parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4: 6 gives
        // 5, which is Ctrl and Shift.
        uint8_t modifiers;
    } cases[] = {
        {"a", 0},
        {"A", kLeftShift},
        {"\x01", kCtrl},
        {"\x1bx", kAlt},
        {"\x1bX", kAlt | kLeftShift},
        {"\x1b[1;6A", kCtrl | kLeftShift},
        {"\x1b[1;5A", kCtrl},
        {"\x1b[24;3~", kAlt},
        {"\x1b[Z", kLeftShift},
    };
    for (const Case& c : cases) {
        auto keys = decode(c.bytes);
        // Ends the test when there is no key, since keys[0] would not exist.
        ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(c.bytes);
        EXPECT_EQ(keys[0].modifiers, c.modifiers) << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoderTest, WithoutUtf8EveryHighByteIsAlt) {
    // Clearing the top bit leaves the letter: 0xE1 is 0x80 + 'a' and 0xC3 is 0x80 + 'C'. With
    // UTF-8 on, both could be lead bytes and would be held.
    EXPECT_EQ(codes(decode("\xe1\xc3", false)), (std::vector<uint16_t>{0x1E00, 0x2E00}));
}

TEST(KeyDecoderTest, ALoneEscWaitsFiftyMillisecondsForMore) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed("\x1b", 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.deadline(), 50 * kMs);
    d.expire(49 * kMs, out);
    EXPECT_TRUE(out.empty()) << "still a possible prefix";
    // The deadline itself counts as expired, so the key comes at exactly 50 ms.
    d.expire(50 * kMs, out);
    EXPECT_EQ(codes(out), std::vector<uint16_t>{0x011B});
    EXPECT_EQ(d.deadline(), -1);
}

TEST(KeyDecoderTest, EachByteOfASlowSequenceRestartsTheWait) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed("\x1b", 0, out);
    d.feed("[", 40 * kMs, out);
    EXPECT_EQ(d.deadline(), 90 * kMs);
    // 60 ms is past the first deadline of 50 but before the renewed one of 90, so nothing may be
    // given up here. The bytes at 80 ms move it on to 130, which lets the final A at 125 still
    // complete Ctrl-Up.
    d.expire(60 * kMs, out);
    d.feed("1;5", 80 * kMs, out);
    d.expire(120 * kMs, out);
    d.feed("A", 125 * kMs, out);
    EXPECT_EQ(codes(out), std::vector<uint16_t>{0x8DE0});
}

TEST(KeyDecoderTest, AnUnfinishedPrefixBecomesKeysOfItsOwn) {
    struct Case {
        std::string bytes;
        // The ESC is not given as a key but makes the byte after it an Alt key; the bytes behind
        // that stand for themselves, here '1' and ';'.
        std::vector<uint16_t> codes;
    } cases[] = {
        {"\x1b[", {0x1A00}},  // Alt-[
        {"\x1bO", {0x1800}},  // Alt-O
        {"\x1b[1;", {0x1A00, 0x0231, 0x273B}},
        {"\xe1", {0x1E00}},  // a UTF-8 lead that nothing followed is Alt-A
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes(decode(c.bytes)), c.codes) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoderTest, RunawaySequencesAreDroppedAndDecodingGoesOn) {
    // A hundred digits are more than a real sequence carries. What the junk itself gives is left
    // open; required is only that the A does not become cursor up and that the 'a' after it is
    // read as usual.
    std::string junk = "\x1b[" + std::string(100, '1') + "A" + "a";
    auto got = codes(decode(junk));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 0x1E61);
    for (uint16_t c : got) EXPECT_NE(c, 0x48E0);
}

}  // namespace
