/*
 * Checks the text of runtime errors, the call chain reported with them, the handler that raise
 * consults, and the mapping of host error numbers to DOS ones. Routine objects put names on the
 * chain for as long as they live, and report lists them after the headline.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

namespace {

using runtime::ErrorKind;
using runtime::RuntimeError;

class ErrorsTest : public ::testing::Test {
  protected:
    // The handler outlives the test that set it, and the lambdas below refer to that test's local
    // counter.
    void TearDown() override { runtime::set_error_handler({}); }
};

TEST_F(ErrorsTest, ReportCarriesEverythingAndTheCallChain) {
    std::vector<std::string> lines;
    {
        runtime::Routine outer("MAIN");
        runtime::Routine inner("SETUPPORT");
        RuntimeError e("DBF", ErrorKind::Open, "Open error", "USE", "/d/PXDial.dbf");
        e.with_dos_error(2);
        // Must be taken inside the block: once the two Routine objects are gone the chain is
        // empty. The innermost routine is listed first.
        lines = e.report();
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error DBF/21  Open error: USE: /d/PXDial.dbf  (DOS error 2)");
    EXPECT_EQ(lines[1].rfind("Called from SETUPPORT(", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Called from MAIN(", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 3), ")  ");
    EXPECT_TRUE(runtime::call_chain().empty());
    EXPECT_EQ(RuntimeError("", ErrorKind::Argument, "Bad").headline(), "Error  Bad");
}

TEST_F(ErrorsTest, HandlerSeesEveryErrorAndOnlySharingFailuresMayDefault) {
    int seen = 0;
    runtime::set_error_handler([&](const RuntimeError&) {
        ++seen;
        return true;
    });
    RuntimeError fatal("DBF", ErrorKind::Corruption, "Damaged");
    EXPECT_THROW(runtime::raise(fatal), RuntimeError);
    RuntimeError shared("DBF", ErrorKind::Shared, "In use");
    // A handler's answer of true lets raise return only for an error marked like this; the fatal
    // one above is thrown in spite of it.
    shared.allowing_default();
    EXPECT_NO_THROW(runtime::raise(shared));
    runtime::set_error_handler([&](const RuntimeError&) {
        ++seen;
        return false;
    });
    EXPECT_THROW(runtime::raise(shared), RuntimeError);
    EXPECT_EQ(seen, 3);
}

TEST(DosErrors, HostErrorsMapToDosNumbers) {
    EXPECT_EQ(runtime::dos_error_from_errno(ENOENT), 2);
    EXPECT_EQ(runtime::dos_error_from_errno(EACCES), 5);
    EXPECT_EQ(runtime::dos_error_from_errno(EWOULDBLOCK), 32);
    EXPECT_EQ(runtime::dos_error_from_errno(EIO), 31);
}

}  // namespace
