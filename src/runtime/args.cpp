/*
 * Reads missing positions as one shared nil, and writes a value back only where the argument is a
 * reference.
 */
#include "runtime/args.h"

namespace runtime {

namespace {
const Value kNil;
}

const Value& Args::at(size_t pos) const {
    return present(pos) ? values_[pos - 1] : kNil;
}

void Args::set(size_t pos, Value v) {
    if (!present(pos)) return;
    Value& slot = values_[pos - 1];
    if (slot.kind() == Value::Kind::Reference) slot.deref() = std::move(v);
}

}  // namespace runtime
