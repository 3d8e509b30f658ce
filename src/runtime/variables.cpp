#include "runtime/variables.h"

#include <cctype>

#include "runtime/errors.h"

namespace runtime {

std::string VariableTable::key(std::string_view name) {
    std::string k(name);
    for (char& c : k) c = char(std::toupper((unsigned char)c));
    return k;
}

std::shared_ptr<Value> VariableTable::define(std::string_view name, Value initial) {
    auto& cell = vars_[key(name)];
    if (!cell) cell = std::make_shared<Value>();
    *cell = std::move(initial);
    return cell;
}

std::shared_ptr<Value> VariableTable::find(std::string_view name) const {
    auto it = vars_.find(key(name));
    return it == vars_.end() ? nullptr : it->second;
}

const Value& VariableTable::get(std::string_view name) const {
    auto cell = find(name);
    if (!cell) {
        RuntimeError e("BASE", ErrorKind::NoVariable, "Variable does not exist", std::string(name));
        raise(e);
        throw e;
    }
    return *cell;
}

void VariableTable::set(std::string_view name, Value v) {
    auto cell = find(name);
    if (!cell) {
        RuntimeError e("BASE", ErrorKind::NoVariable, "Variable does not exist", std::string(name));
        raise(e);
        throw e;
    }
    *cell = std::move(v);
}

}  // namespace runtime
