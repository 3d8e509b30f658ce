// Evaluation of a function call held as text, such as
// "PXOpenCom(nPort,4000,4000,nComOption)". Arguments are numbers, texts in
// quotes, .T. and .F., NIL, variables of a table (by value, or by reference
// with a leading @) and further calls. Functions come from the table the
// caller gives. Errors in the text, unknown functions and unknown variables
// are runtime errors of subsystem "BASE".
#pragma once

#include <string_view>

#include "runtime/args.h"
#include "runtime/value.h"
#include "runtime/variables.h"

namespace runtime {

// The functions a call text can name, found without regard to case.
class FunctionTable {
  public:
    virtual ~FunctionTable() = default;
    virtual bool has(std::string_view name) const = 0;
    virtual Value call(std::string_view name, Args& args) const = 0;
};

Value evaluate_call(std::string_view text, const VariableTable& vars,
                    const FunctionTable& functions);

}  // namespace runtime
