// The ZMODEM start detector on byte streams: lrzsz's real headers start a
// session, anything short of a whole sound header does not.
#include "term/zmodem_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "codes/terminal_codes.h"

namespace {

using codes::kTermZmodemReceive;
using codes::kTermZmodemSend;

// sz's start and rz's invitation, byte for byte as lrzsz 0.12.21 sends them.
const std::string kSzStart =
    "rz\r**\x18"
    "B00000000000000\r\x8a\x11";
// The 14 hex digits are a type byte, four data bytes and a CRC: 01, 00000023 and be50. The \x8a is
// a line feed with its high bit set, and the detector has to accept it as one.
const std::string kRzInvite =
    "rz waiting to receive.**\x18"
    "B0100000023be50\r\x8a\x11";

// Where in the stream the detector gave a code, and which.
std::vector<std::pair<size_t, uint16_t>> detections(const std::string& stream) {
    // A fresh detector for each stream, so half a header from one case cannot complete in the
    // next. Its take gives 0 until a header is whole, and the index recorded is that of the byte
    // that completed it.
    term::ZmodemDetector d;
    std::vector<std::pair<size_t, uint16_t>> found;
    for (size_t i = 0; i < stream.size(); ++i)
        if (uint16_t code = d.take(uint8_t(stream[i]))) found.push_back({i, code});
    return found;
}

TEST(ZmodemDetectTest, WholeHeadersStartASessionAtTheirLineFeed) {
    using Found = std::vector<std::pair<size_t, uint16_t>>;
    // Positions count from 0. In the plain LF case two pads, ZDLE, B, 14 digits and CR fill 0 to
    // 18, so the code comes at 19; each extra pad or XON/XOFF byte shifts it by one. The repeat
    // case cuts the 22 characters of text before the second invitation, so its line feed sits at
    // 43 + 19 = 62, which is 2 * 43 - 24.
    struct Case {
        const char* what;
        std::string stream;
        Found found;
    } cases[] = {
        {"sz's start", kSzStart, {{kSzStart.size() - 2, kTermZmodemReceive}}},
        {"rz's invitation", kRzInvite, {{kRzInvite.size() - 2, kTermZmodemSend}}},
        {"a plain LF",
         "**\x18"
         "B00000000000000\r\n",
         {{19, kTermZmodemReceive}}},
        {"capital hex digits",
         "**\x18"
         "B0100000023BE50\r\n",
         {{19, kTermZmodemSend}}},
        {"more pads",
         "****\x18"
         "B00000000000000\r\n",
         {{21, kTermZmodemReceive}}},
        {"XON and XOFF on the way",
         "**\x11\x18"
         "B0000\x13"
         "0000000000\r\x91\n",
         {{22, kTermZmodemReceive}}},
        {"rz's repeats, one each",
         kRzInvite + kRzInvite.substr(22),
         {{kRzInvite.size() - 2, kTermZmodemSend}, {2 * kRzInvite.size() - 24, kTermZmodemSend}}},
        {"a header after a broken one",
         "**\x18"
         "B0**\x18"
         "B00000000000000\r\n",
         {{24, kTermZmodemReceive}}},
        {"no ZDLE", "**B00000000000000\r\n", {}},
        {"one pad",
         "*\x18"
         "B00000000000000\r\n",
         {}},
        {"cut short, then other data",
         "**\x18"
         "B0 and then some text\r\n",
         {}},
        {"a bad CRC",
         "**\x18"
         "B00000000000001\r\n",
         {}},
        {"another frame type (ZFIN)",
         "**\x18"
         "B0800000000022d\r\n",
         {}},
        {"a binary header",
         "**\x18"
         "C\x01\x02\x03\x04\x05\x06\x07\x08\x09\r\n",
         {}},
        {"no line end",
         "**\x18"
         "B00000000000000 ls\r\n",
         {}},
        {"CR without LF",
         "**\x18"
         "B00000000000000\rx\n",
         {}},
        {"a 'B' that is not after ZDLE",
         "**\x18\x18"
         "B00000000000000\r\n",
         {}},
        {"ordinary text", "a ** bold ** line\r\n*\r\n", {}},
    };
    // Comparing whole lists also catches a surplus detection, and an empty list demands that none
    // was made.
    for (const Case& c : cases) EXPECT_EQ(detections(c.stream), c.found) << c.what;
}

}  // namespace
