// Named variables, without regard to case: the application's shared state,
// as call texts and field editors reach it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace runtime {

class VariableTable {
  public:
    // Makes the variable (or finds it) and gives it a value.
    std::shared_ptr<Value> define(std::string_view name, Value initial);
    // The variable's cell; null when there is none.
    std::shared_ptr<Value> find(std::string_view name) const;

    // Raise a runtime error for an unknown name.
    const Value& get(std::string_view name) const;
    void set(std::string_view name, Value v);

  private:
    static std::string key(std::string_view name);
    std::map<std::string, std::shared_ptr<Value>> vars_;
};

}  // namespace runtime
