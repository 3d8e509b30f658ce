#include "runtime/value.h"

namespace runtime {

namespace {
const std::string kEmpty;
const Array kEmptyArray;
}  // namespace

const Value& Value::deref() const {
    const Value* v = this;
    while (v->kind() == Kind::Reference) {
        const auto& target = std::get<6>(v->storage_);
        if (!target) break;
        v = target.get();
    }
    return *v;
}

Value& Value::deref() {
    return const_cast<Value&>(static_cast<const Value&>(*this).deref());
}

int32_t Value::as_long() const {
    const Value& v = deref();
    switch (v.kind()) {
        case Kind::Integer:
            return std::get<1>(v.storage_);
        case Kind::Long:
            return std::get<2>(v.storage_);
        default:
            return 0;
    }
}

bool Value::as_logical() const {
    const Value& v = deref();
    return v.kind() == Kind::Logical && std::get<3>(v.storage_);
}

const std::string& Value::as_string() const {
    const Value& v = deref();
    return v.kind() == Kind::String ? std::get<4>(v.storage_) : kEmpty;
}

const Array& Value::as_array() const {
    const Value& v = deref();
    if (v.kind() != Kind::Array || !std::get<5>(v.storage_)) return kEmptyArray;
    return *std::get<5>(v.storage_);
}

Array& Value::as_array() {
    Value& v = deref();
    if (v.kind() != Kind::Array) v = Value::array({});
    return *std::get<5>(v.storage_);
}

bool operator==(const Value& a, const Value& b) {
    const Value& x = a.deref();
    const Value& y = b.deref();
    if (x.is_numeric() && y.is_numeric()) return x.as_long() == y.as_long();
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
        case Value::Kind::Nil:
            return true;
        case Value::Kind::Logical:
            return x.as_logical() == y.as_logical();
        case Value::Kind::String:
            return x.as_string() == y.as_string();
        case Value::Kind::Array:
            return x.as_array() == y.as_array();
        default:
            return false;
    }
}

std::string to_display(const Value& v) {
    const Value& x = v.deref();
    switch (x.kind()) {
        case Value::Kind::Nil:
            return "NIL";
        case Value::Kind::Integer:
        case Value::Kind::Long:
            return std::to_string(x.as_long());
        case Value::Kind::Logical:
            return x.as_logical() ? ".T." : ".F.";
        case Value::Kind::String:
            return '"' + x.as_string() + '"';
        case Value::Kind::Array: {
            std::string s = "{";
            for (size_t i = 0; i < x.as_array().size(); ++i) {
                if (i) s += ", ";
                s += to_display(x.as_array()[i]);
            }
            return s + "}";
        }
        case Value::Kind::Reference:
            return "@";
    }
    return "";
}

}  // namespace runtime
