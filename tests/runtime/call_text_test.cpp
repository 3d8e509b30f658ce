/*
 * Runs lines of text such as PXOpenCom(nPort,1) as function calls and checks what comes back. The
 * fixture registers two functions and defines three variables, and eval hands the text to
 * evaluate_call with both tables. The tests then look at the returned value, at the arguments the
 * first function left in seen, or at the variable table. Names of functions and variables match in
 * either case.
 */
#include "runtime/call_text.h"

#include <gtest/gtest.h>

#include "api/registry.h"
#include "runtime/errors.h"

namespace {

using runtime::ErrorKind;
using runtime::RuntimeError;
using runtime::Value;

class CallTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        functions.add("PXOPENCOM", [this](runtime::Args& a) {
            // Emptied on entry, so seen holds the arguments of the latest call. A nested call runs
            // first as an argument, and the outer call then replaces what it recorded.
            seen.assign({});
            for (size_t i = 1; i <= a.count(); ++i) seen.push_back(a.at(i).deref());
            // Arguments count from 1, so port 2 with option 32 gives 2 * 100 + 32 = 232.
            return Value::integer(int16_t(a.integer(1) * 100 + a.integer(4)));
        });
        functions.add("PXSETBACK", [](runtime::Args& a) {
            // This reaches the caller's variable when the text passes it with @; without it the
            // variable keeps its value.
            a.set(1, Value::string("changed"));
            return Value();
        });
        vars.define("nPort", Value::integer(2));
        vars.define("nComOption", Value::integer(32));
        vars.define("cText", Value::string("x"));
    }
    Value eval(const std::string& text) { return runtime::evaluate_call(text, vars, functions); }

    api::Registry functions;
    runtime::VariableTable vars;
    std::vector<Value> seen;
};

TEST_F(CallTextTest, CallsWithVariablesTakenAtTheMomentOfEvaluation) {
    EXPECT_EQ(eval("PXOpenCom(nPort,4000,4000,nComOption)"), Value::integer(232));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], Value::integer(4000));
    vars.set("NPORT", Value::integer(5));
    vars.set("ncomoption", Value::integer(0));
    EXPECT_EQ(eval(" pxopencom( nPort , 4000 , 4000 , nComOption ) "), Value::integer(500));
}

TEST_F(CallTextTest, LiteralsOfEveryKind) {
    // The comma inside the quotes must not split the argument, 70000 is too big for 16 bits and
    // becomes a long, and the inner call gives 1 * 100 + 7 = 107.
    eval("PXOpenCom(-3, 70000, \"a, b\", 'q', .T., .f., NIL, PXOpenCom(1,0,0,7))");
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0], Value::integer(-3));
    EXPECT_EQ(seen[1], Value::long_(70000));
    EXPECT_EQ(seen[2], Value::string("a, b"));
    EXPECT_EQ(seen[3], Value::string("q"));
    EXPECT_EQ(seen[4], Value::logical(true));
    EXPECT_EQ(seen[5], Value::logical(false));
    EXPECT_TRUE(seen[6].is_nil());
    EXPECT_EQ(seen[7], Value::integer(107));
    EXPECT_TRUE(eval("PXOpenCom()").is_numeric());
}

TEST_F(CallTextTest, ByReferenceArgumentsChangeTheVariable) {
    eval("PXSetBack(@cText)");
    EXPECT_EQ(vars.get("cText"), Value::string("changed"));
    vars.set("cText", Value::string("x"));
    eval("PXSetBack(cText)");
    EXPECT_EQ(vars.get("cText"), Value::string("x"));
}

TEST_F(CallTextTest, BadTextsAreRuntimeErrors) {
    struct Case {
        const char* text;
        ErrorKind kind;
    } cases[] = {
        {"PXNoSuch(1)", ErrorKind::NoFunction},
        {"PXOpenCom(nNone)", ErrorKind::NoVariable},
        {"PXOpenCom(1", ErrorKind::Syntax},
        {"PXOpenCom(1,)", ErrorKind::Syntax},
        {"PXOpenCom(\"open)", ErrorKind::Syntax},
        {"PXOpenCom(1) x", ErrorKind::Syntax},
        {"", ErrorKind::Syntax},
        {"PXOpenCom(.X.)", ErrorKind::Syntax},
        {"PXOpenCom(99999999999)", ErrorKind::Syntax},
    };
    for (const auto& c : cases) {
        try {
            eval(c.text);
            ADD_FAILURE() << c.text << " evaluated";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text << ": " << e.headline();
            EXPECT_EQ(e.subsystem(), "BASE");
        }
    }
}

}  // namespace
