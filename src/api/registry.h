// The one registry of PX functions, by name without regard to case. The
// application's call texts and the tests reach the library through it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/args.h"
#include "runtime/call_text.h"
#include "runtime/value.h"

namespace api {

using PxFunction = std::function<runtime::Value(runtime::Args&)>;

class Registry : public runtime::FunctionTable {
  public:
    void add(std::string_view name, PxFunction fn);
    bool has(std::string_view name) const override;
    // Throws std::out_of_range for a name that is not registered.
    runtime::Value call(std::string_view name, runtime::Args& args) const override;
    runtime::Value call(std::string_view name, std::vector<runtime::Value> args = {}) const;
    std::vector<std::string> names() const;

  private:
    static std::string key(std::string_view name);
    std::map<std::string, PxFunction> functions_;
};

// The registry with every PX function of the library in it.
const Registry& registry();

runtime::Value call(std::string_view name, std::vector<runtime::Value> args = {});

}  // namespace api
