// The PX functions of the AST and DigiBoard multi-port boards.
#include "api/functions.h"
#include "api/port_table.h"
#include "api/registry.h"
#include "serial/ast.h"
#include "serial/digi.h"

namespace api {

using runtime::Args;

void register_boards(Registry& r) {
    r.add("PXOPENAST", [](Args& a) { return port_table().open(a, serial::ast_open); });
    r.add("PXCLOSEAST", [](Args& a) { return port_table().close(a, serial::ast_close); });
    r.add("PXOPENDIG", [](Args& a) { return port_table().open(a, serial::digi_open); });
    r.add("PXCLOSEDIG", [](Args& a) { return port_table().close(a, serial::digi_close); });
}

}  // namespace api
