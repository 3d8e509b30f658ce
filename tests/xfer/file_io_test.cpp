/*
 * Checks the conversions between 32-bit numbers and text against tables of cases.
 */
#include "xfer/file_io.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using namespace xfer;

// Only radix 10 gives a minus sign; in radix 16 a negative value appears as its 32-bit pattern.
TEST(Text, LongToText) {
    struct Case {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {1500, 10, "1500"},
        {-42, 10, "-42"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {35, 36, "z"},
        {INT32_MIN, 10, "-2147483648"},
    };
    for (const auto& c : cases) {
        char buf[34];
        EXPECT_STREQ(long_to_text(c.value, buf, c.radix), c.text) << c.value;
    }
}

// Leading blanks and a sign are accepted, reading stops at the first non-digit, and no digits give
// 0.
TEST(Text, TextToLong) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"1500", 1500}, {" \t+77", 77},        {"-12x", -12}, {"", 0},
        {"abc", 0},     {"1234 10 644", 1234},  // a header's size with the further fields after it
    };
    for (const auto& c : cases) EXPECT_EQ(text_to_long(c.text), c.value) << c.text;
}

}  // namespace
