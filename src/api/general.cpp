/*
 * Builds the version text and registers four small functions that work without a port. PXASYNCVER
 * and PXASYNCREV go by the argument count alone: without arguments both give the major number,
 * otherwise the full text and the driver's minor number.
 */
#include "api/general.h"

#include "api/functions.h"
#include "api/registry.h"
#include "codes/result_codes.h"

namespace api {

using namespace codes;

using runtime::Args;
using runtime::Value;

std::string version_text() {
    // The literal ".0" pads a one-digit minor number, so 3 and 3 give 3.03.
    return std::string(kLibraryName) + " Version " + std::to_string(kMajorVersion) + ".0" +
           std::to_string(kApiMinorVersion) + "  [" + kBuildStamp + "]";
}

void register_general(Registry& r) {
    r.add("PXERRTOTXT", [](Args& a) { return Value::string(error_name(a.integer(1))); });
    r.add("PXBITOR", [](Args& a) {
        // Masking drops the sign extension: -1 and 0 give 65535, not -1.
        uint32_t v = (uint32_t(a.long_(1)) & 0xFFFF) | (uint32_t(a.long_(2)) & 0xFFFF);
        return Value::long_(int32_t(v));
    });
    r.add("PXASYNCVER", [](Args& a) {
        return a.count() == 0 ? Value::integer(kMajorVersion) : Value::string(version_text());
    });
    r.add("PXASYNCREV", [](Args& a) {
        return Value::integer(a.count() == 0 ? kMajorVersion : kDriverMinorVersion);
    });
}

}  // namespace api
