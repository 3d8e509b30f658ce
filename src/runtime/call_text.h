// Evaluation of a function call held as text, such as
// "PXOpenCom(nPort,4000,4000,nComOption)". Arguments are numbers, texts in
// quotes, .T. and .F., NIL, variables of a table (by value, or by reference
// with a leading @) and further calls. Functions are those of the PX
// registry. Errors in the text, unknown functions and unknown variables
// are runtime errors of subsystem "BASE".
#pragma once

#include <string_view>

#include "api/registry.h"
#include "runtime/value.h"
#include "runtime/variables.h"

namespace runtime {

Value evaluate_call(std::string_view text, const VariableTable& vars,
                    const api::Registry& functions = api::registry());

}  // namespace runtime
