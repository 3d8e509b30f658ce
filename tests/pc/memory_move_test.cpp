/*
 * Checks pc::Memory's block move and 16-bit fill by reading the results back. The move test
 * mirrors each case in a plain byte vector and compares the whole memory, to catch writes outside
 * the target; the fill test looks at the filled cells and the word on either side.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/memory.h"

namespace {

// Memory::move against memmove on a plain copy, across alignments, overlaps
// in both directions and the top of memory.
TEST(MemoryMove, MatchesMemmove) {
    struct Case {
        uint32_t dst, src;
        size_t count;
    };
    const Case cases[] = {
        {0x1000, 0x2000, 160},
        {0x1003, 0x2003, 77},
        {0x1001, 0x2004, 50},
        {0x1000, 0x1008, 100},
        {0x1008, 0x1000, 100},
        {0x1005, 0x1002, 33},
        {0x1002, 0x1005, 33},
        {0xFFFF0, 0x100, 40},
        {0x100, 0xFFFF8, 24},
        {0x1000, 0x1000, 10},
        {0x1000, 0x2000, 0},
        // A text screen scrolled up and down by a row, and by less than a word.
        {0x1000, 0x10A0, 3840},
        {0x10A0, 0x1000, 3840},
        {0x1006, 0x1000, 3837},
    };
    for (const Case& c : cases) {
        pc::Memory mem;
        std::vector<uint8_t> model(pc::Memory::kSize);
        for (uint32_t i = 0; i < 0x3000; ++i) model[i] = uint8_t(i * 7 + 1);
        for (uint32_t i = 0xFFF00; i < pc::Memory::kSize; ++i) model[i] = uint8_t(i * 13 + 5);
        for (uint32_t i = 0; i < pc::Memory::kSize; ++i) mem.poke8(i, model[i]);
        // Copying the source out whole first gives the right answer for either overlap. The mask
        // wraps addresses at 1 MB: 40 bytes to 0xFFFF0 put 16 at the top and 24 from address 0.
        std::vector<uint8_t> tmp(c.count);
        for (size_t i = 0; i < c.count; ++i) tmp[i] = model[(c.src + i) & 0xFFFFF];
        for (size_t i = 0; i < c.count; ++i) model[(c.dst + i) & 0xFFFFF] = tmp[i];
        mem.move(c.dst, c.src, c.count);
        for (uint32_t i = 0; i < pc::Memory::kSize; ++i)
            ASSERT_EQ(mem.peek8(i), model[i]) << std::hex << "at " << i << " moving " << c.count
                                              << " from " << c.src << " to " << c.dst;
    }
}

TEST(MemoryMove, Fill16StoresWholeCellsOnly) {
    // One start is odd, and 0xFFFFA leaves room for three cells below 1 MB, the other four lying
    // past it.
    for (uint32_t start : {0x1000u, 0x1002u, 0x1006u, 0x1001u, 0xFFFFAu}) {
        pc::Memory mem;
        mem.fill(start - 2, 0xEE, 2);
        mem.fill16(start, 0x1F20, 7);
        for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(mem.peek16(start + i * 2), 0x1F20) << start;
        EXPECT_EQ(mem.peek16(start - 2), 0xEEEE) << start;
        EXPECT_EQ(mem.peek16(start + 14), 0) << start;
    }
}

}  // namespace
