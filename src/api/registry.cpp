/*
 * Keeps the PX functions in a map under upper-case names and calls them from there. Adding, asking
 * and calling all go through key(), so "pxWait" and "PXWAIT" reach the same entry. The shared
 * instance is built by register_all on the first use of registry() and is const afterwards.
 */
#include "api/registry.h"

#include <cctype>
#include <stdexcept>

#include "api/functions.h"

namespace api {

std::string Registry::key(std::string_view name) {
    std::string k(name);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

void Registry::add(std::string_view name, PxFunction fn) {
    // Adding a name again replaces its function.
    functions_[key(name)] = std::move(fn);
}

bool Registry::has(std::string_view name) const {
    return functions_.count(key(name)) != 0;
}

runtime::Value Registry::call(std::string_view name, runtime::Args& args) const {
    auto it = functions_.find(key(name));
    if (it == functions_.end()) throw std::out_of_range("no PX function " + std::string(name));
    return it->second(args);
}

runtime::Value Registry::call(std::string_view name, std::vector<runtime::Value> args) const {
    runtime::Args a(std::move(args));
    return call(name, a);
}

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    // The map's order makes the list sorted, in upper case.
    for (auto& [k, v] : functions_) out.push_back(k);
    return out;
}

const Registry& registry() {
    static const Registry r = [] {
        Registry reg;
        register_all(reg);
        return reg;
    }();
    return r;
}

runtime::Value call(std::string_view name, std::vector<runtime::Value> args) {
    return registry().call(name, std::move(args));
}

}  // namespace api
