/*
 * Runs modem responses through app::match_response and checks which row is taken and what result
 * it carries. Word and numeric forms share rows, so "CONNECT 2400" and "10" both give CONNECT with
 * 1. Lower case, empty text and an echoed dial command match no row.
 */
#include "app/dial_responses.h"

#include <gtest/gtest.h>

namespace {

TEST(DialResponses, TheFirstRowThatBeginsTheResponseCounts) {
    struct Case {
        const char* response;
        const char* row;  // nullptr: no row
        std::optional<int> result;
    } cases[] = {
        {"CONNECT 2400", "CONNECT", 1},
        {"CONNECT", "CONNECT", 1},
        {"10", "CONNECT", 1},
        {"40", "ERROR", 4},
        {"46", "ERROR", 4},
        {"BUSY", "BUSY", 7},
        {"NO CARRIER", "NO CARRIER", 7},
        {"NO ANSWER", "NO ANSWER", 8},
        {"NO DIALTONE", "NO DIALTONE", 6},
        {"OK", "OK", 0},
        {"CARRIER 300", "CARRIER 300", std::nullopt},
        {"CARRIER 9600", "CARRIER 9600", std::nullopt},
        {"50", "CONNECT 1200", 1},
        {"RING", nullptr, std::nullopt},
        {"ATDT5550100", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
        {"connect", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const app::DialResponse* row = app::match_response(c.response);
        // A null row ends the case here, so its result field is not compared; a CARRIER row is
        // different, being found but holding no result.
        if (!c.row) {
            EXPECT_EQ(row, nullptr) << c.response;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.response;
        EXPECT_EQ(row->text, c.row) << c.response;
        EXPECT_EQ(row->result, c.result) << c.response;
    }
}

}  // namespace
