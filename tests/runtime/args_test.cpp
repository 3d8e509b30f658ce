/*
 * Checks how call arguments are read by position and kind, and how a memory manager with a byte
 * limit hands memory out and takes it back. A read that finds no argument, or one it can't
 * convert, gives zero, false or an empty string.
 */
#include "runtime/args.h"

#include <gtest/gtest.h>

#include "runtime/memory_manager.h"

namespace {

using runtime::Args;
using runtime::Value;

TEST(Args, KindsByPositionWithDefaults) {
    auto ref = std::make_shared<Value>(Value::long_(70000));
    Args a{Value::integer(-5),
           Value::long_(0x12345),
           Value::logical(true),
           Value::string("AT"),
           Value(),
           Value::reference(ref)};
    EXPECT_EQ(a.count(), 6u);
    EXPECT_EQ(a.integer(1), -5);
    EXPECT_EQ(a.long_(2), 0x12345);
    EXPECT_EQ(a.integer(2), 0x2345) << "an integer read keeps the low 16 bits";
    EXPECT_TRUE(a.logical(3));
    EXPECT_EQ(a.string(4), "AT");
    EXPECT_EQ(a.long_(6), 70000) << "references read through";
    // Missing or of another kind.
    EXPECT_EQ(a.integer(4), 0);
    EXPECT_EQ(a.long_(5), 0);
    EXPECT_EQ(a.integer(9), 0);
    EXPECT_FALSE(a.logical(9));
    EXPECT_FALSE(a.logical(1));
    EXPECT_EQ(a.string(1), "");
    // Positions count from 1, so 0 is as absent as 9.
    EXPECT_EQ(a.integer(0), 0);
}

TEST(Args, SetWritesOnlyThroughReferences) {
    auto ref = std::make_shared<Value>(Value::integer(1));
    Args a{Value::integer(1), Value::reference(ref)};
    // Argument 1 was passed by value, so this write is dropped silently.
    a.set(1, Value::integer(9));
    a.set(2, Value::string("x"));
    EXPECT_EQ(a.integer(1), 1);
    EXPECT_EQ(ref->as_string(), "x");
}

TEST(MemoryManager, ExhaustionReturnsNullAndFreeingGivesItBack) {
    runtime::MemoryManager mm(100);
    void* a = mm.alloc(60);
    ASSERT_NE(a, nullptr);
    // With 60 of 100 bytes taken, 41 is one too many, while the next 40 fit exactly.
    EXPECT_EQ(mm.alloc(41), nullptr);
    void* b = mm.calloc(4, 10);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<uint8_t*>(b)[i], 0);
    mm.free(a);
    EXPECT_NE(mm.alloc(60), nullptr);
    mm.free(nullptr);
}

TEST(MemoryManager, CountTimesSizeIsASixteenBitProduct) {
    // The limit is far below the full product of 65792, so success also shows that the wrap comes
    // before the limit check.
    runtime::MemoryManager mm(1000);
    // 256 x 257 wraps to 256 bytes, as the callers' 16-bit arithmetic does.
    void* p = mm.calloc(256, 257);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm.in_use(), 256u);
}

}  // namespace
