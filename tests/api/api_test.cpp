/*
 * Exercises the API's result codes, version functions, 16-bit OR, name registry and port table.
 * The plain tests call functions by name through api::call and compare the returned Value. The
 * port table tests go through fixture helpers whose lambdas take the place of the serial driver
 * and log each call, so a test can check both what came back and whether the driver was reached at
 * all.
 */
#include <gtest/gtest.h>

#include <set>

#include "api/general.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "codes/result_codes.h"
#include "runtime/memory_manager.h"

namespace {

using runtime::Value;

TEST(ResultCodes, EveryCodeIsNamedAndValuesRunWithoutGap) {
    auto codes = codes::result_codes();
    // Stops the test on a wrong size, because the fixed indexes up to 26 below would run past a
    // shorter table.
    ASSERT_EQ(codes.size(), 27u);
    EXPECT_EQ(codes[0].value, 0);
    // Entry 1 is -500 and entry 25 is -476; success (0) sits before the run and -1 after it.
    for (size_t i = 1; i <= 25; ++i) EXPECT_EQ(codes[i].value, -500 + int(i) - 1);
    EXPECT_EQ(codes[26].value, -1);
    for (const auto& c : codes) {
        EXPECT_STREQ(codes::error_name(c.value), c.name);
        EXPECT_EQ(api::call("PXERRTOTXT", {Value::integer(c.value)}).as_string(), c.name);
    }
    EXPECT_STREQ(codes::error_name(-496), "PXCNOUARTPRESENT");
}

TEST(ResultCodes, ValuesOutsideTheTableAreUndefined) {
    struct Case {
        int16_t code;
        const char* text;
    };
    // -501 and -475 lie one step outside the run of -500 to -476, so they catch an off-by-one at
    // either end of the lookup.
    for (Case c : {Case{-493, "PXCNOMEMORY"},
                   {0, "PXCSUCCESSFUL"},
                   {-1, "PXCUNDEFINEDERROR"},
                   {5, "PXCUNDEFINEDERROR"},
                   {-501, "PXCUNDEFINEDERROR"},
                   {-475, "PXCUNDEFINEDERROR"},
                   {32767, "PXCUNDEFINEDERROR"}}) {
        // The extra argument 9 must not change the text.
        EXPECT_EQ(api::call("PXERRTOTXT", {Value::integer(c.code), Value::integer(9)}).as_string(),
                  c.text);
    }
    // A missing code reads 0.
    EXPECT_EQ(api::call("PXERRTOTXT").as_string(), "PXCSUCCESSFUL");
}

// The presence of an argument selects the other form, not its value: PXASYNCREV gives 12 for both
// 0 and "x", and 3 with no argument.
TEST(Version, TextsAndNumbers) {
    EXPECT_EQ(api::call("PXASYNCVER"), Value::integer(3));
    std::string text = api::call("PXASYNCVER", {Value::integer(0)}).as_string();
    EXPECT_NE(text.find("Version 3.03"), std::string::npos) << text;
    const std::string stamp = "  [Jan 31 1992 11:07:03]";
    // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(text.size(), stamp.size());
    EXPECT_EQ(text.substr(text.size() - stamp.size()), stamp);
    EXPECT_EQ(api::call("PXASYNCREV"), Value::integer(3));
    EXPECT_EQ(api::call("PXASYNCREV", {Value::integer(0)}), Value::integer(12));
    EXPECT_EQ(api::call("pxAsyncRev", {Value::string("x")}), Value::integer(12));
}

TEST(BitOr, IgnoresHighWords) {
    struct Case {
        int32_t a, b, result;
    };
    // Only the low 16 bits of each operand count: 65536 has a low word of 0, so 65536 with 1 gives
    // 1, and -1 gives 65535 as a positive Long, with no sign extension.
    for (Case c : {Case{1, 2, 3}, {65536, 1, 1}, {-1, 0, 65535}, {0x12340F0F, 0x00F0, 0x0FFF}}) {
        Value v = api::call("PXBITOR", {Value::long_(c.a), Value::long_(c.b)});
        EXPECT_EQ(v.kind(), Value::Kind::Long);
        EXPECT_EQ(v.as_long(), c.result);
    }
}

TEST(Registry, NamesAreCaseInsensitiveAndUnknownNamesThrow) {
    EXPECT_TRUE(api::registry().has("pxbitor"));
    EXPECT_THROW(api::call("PXNOSUCHFN"), std::out_of_range);
}

class PortTableTest : public ::testing::Test {
  protected:
    void SetUp() override { table_.clear(); }

    // A driver that records calls and hands out blocks from a pool.
    Value open(std::vector<Value> args, int16_t fail = 0) {
        runtime::Args a(std::move(args));
        return table_.open(a,
                           [&](uint16_t port, uint32_t rx, uint32_t tx, uint16_t opt,
                               int16_t* status) -> serial::PortControlBlock* {
                               // Logged before any refusal, so calls_ also counts the opens that
                               // the driver turns down.
                               calls_.push_back({port, rx, tx, opt});
                               // Ports 0 to 7 exist for this driver; the limit also keeps the
                               // index into blocks_ in range.
                               if (port >= 8) {
                                   *status = codes::PXCINVALIDPORT;
                                   return nullptr;
                               }
                               // A nonzero fail plays a driver error on a port that is otherwise
                               // valid.
                               if (fail) {
                                   *status = fail;
                                   return nullptr;
                               }
                               return &blocks_[port];
                           });
    }
    Value close(std::vector<Value> args) {
        runtime::Args a(std::move(args));
        // Logs the block and flags the table passes on; an entry that is not open must leave
        // closed_ unchanged.
        return table_.close(a, [&](serial::PortControlBlock* b, uint16_t flags) {
            closed_.push_back({b, flags});
        });
    }

    struct OpenCall {
        uint16_t port;
        uint32_t rx, tx;
        uint16_t options;
    };
    api::PortTable table_;
    serial::PortControlBlock blocks_[8];
    std::vector<OpenCall> calls_;
    std::vector<std::pair<serial::PortControlBlock*, uint16_t>> closed_;
};

TEST_F(PortTableTest, OpenStoresTheBlockAndPassesSizesAndLowOptionBits) {
    // The option value 0x10005 has a bit above the low word; the driver must see 0x0005.
    Value r =
        open({Value::integer(1), Value::long_(4000), Value::long_(3000), Value::long_(0x10005)});
    EXPECT_EQ(r, Value::integer(0));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].rx, 4000u);
    EXPECT_EQ(calls_[0].tx, 3000u);
    EXPECT_EQ(calls_[0].options, 0x0005);
    EXPECT_EQ(table_.lookup(1), &blocks_[1]);
}

TEST_F(PortTableTest, OpeningAnOpenEntryGivesNilAndCallsNoDriver) {
    open({Value::integer(2), Value::long_(4000), Value::long_(4000), Value::long_(0)});
    Value r = open({Value::integer(2), Value::long_(10), Value::long_(10), Value::long_(0)});
    EXPECT_TRUE(r.is_nil());
    // Still the one call from the first open: the table has to notice the occupied entry before it
    // reaches the driver.
    EXPECT_EQ(calls_.size(), 1u);
}

// -496 is also the value of PXCNOUARTPRESENT, so this row covers a result code passed on as a port
// number.
TEST_F(PortTableTest, PortNumbersAtAndBeyondTheEdges) {
    struct Case {
        int16_t port;
        int16_t expect;
        bool driver_called;
    };
    // 8 and 31 are in the table: the driver decides. -496 and 32 are not.
    for (Case c : {Case{-496, codes::PXCINVALIDPORT, false},
                   {8, codes::PXCINVALIDPORT, true},
                   {31, codes::PXCINVALIDPORT, true},
                   {32, codes::PXCINVALIDPORT, false}}) {
        // Emptied for each row, so that driver_called is judged on this open alone.
        calls_.clear();
        Value r =
            open({Value::integer(c.port), Value::long_(4000), Value::long_(4000), Value::long_(0)});
        EXPECT_EQ(r, Value::integer(c.expect)) << c.port;
        EXPECT_EQ(!calls_.empty(), c.driver_called) << c.port;
        EXPECT_EQ(table_.lookup(c.port), nullptr);
        EXPECT_TRUE(close({Value::integer(c.port)}).is_nil());
    }
    // Closing a port whose open failed must not reach the driver either.
    EXPECT_TRUE(closed_.empty());
}

TEST_F(PortTableTest, DriverFailureLeavesTheEntryNull) {
    Value r = open({Value::integer(0), Value::long_(4000), Value::long_(4000), Value::long_(0)},
                   codes::PXCNOUARTPRESENT);
    // The driver's status comes back unchanged as the result of the open.
    EXPECT_EQ(r, Value::integer(codes::PXCNOUARTPRESENT));
    EXPECT_EQ(table_.lookup(0), nullptr);
}

TEST_F(PortTableTest, CloseClearsTheEntryOnceAndPassesLowFlagBits) {
    open({Value::integer(3), Value::long_(4000), Value::long_(4000), Value::long_(0)});
    EXPECT_TRUE(close({Value::integer(3), Value::long_(0x10010)}).is_nil());
    ASSERT_EQ(closed_.size(), 1u);
    // 0x10010 loses its high word on the way to the driver, as the open options do.
    EXPECT_EQ(closed_[0].second, 0x0010);
    EXPECT_EQ(table_.lookup(3), nullptr) << "cleared even when memory is kept";
    // The second close finds the entry empty: it gives nil again and the driver is not called
    // twice for one block.
    EXPECT_TRUE(close({Value::integer(3)}).is_nil());
    EXPECT_EQ(closed_.size(), 1u);
}

TEST_F(PortTableTest, WithPortGivesNilForPortsThatAreNotOpen) {
    int ran = 0;
    auto body = [&](serial::PortControlBlock&) {
        ++ran;
        return Value::integer(1);
    };
    // 0 and 31 are valid table entries with nothing open, while -496 and 32 are outside the table;
    // both kinds must give nil without running the body.
    for (int16_t p : {int16_t(-496), int16_t(0), int16_t(31), int16_t(32)}) {
        runtime::Args a{Value::integer(p)};
        EXPECT_TRUE(api::with_port(a, body).is_nil());
    }
    EXPECT_EQ(ran, 0);
}

}  // namespace
