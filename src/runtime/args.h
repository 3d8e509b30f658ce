// Positional arguments of a PX function, read by kind.
//
// Position 1 is the first argument. A number that is missing or not numeric
// reads 0, a missing logical reads false, a missing string reads empty.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/value.h"

namespace runtime {

class Args {
  public:
    Args() = default;
    Args(std::initializer_list<Value> values) : values_(values) {}
    explicit Args(std::vector<Value> values) : values_(std::move(values)) {}

    size_t count() const { return values_.size(); }
    bool present(size_t pos) const { return pos >= 1 && pos <= values_.size(); }
    const Value& at(size_t pos) const;

    int16_t integer(size_t pos) const { return at(pos).as_integer(); }
    int32_t long_(size_t pos) const { return at(pos).as_long(); }
    bool logical(size_t pos) const { return at(pos).as_logical(); }
    const std::string& string(size_t pos) const { return at(pos).as_string(); }
    bool is_string(size_t pos) const { return at(pos).deref().kind() == Value::Kind::String; }
    bool is_numeric(size_t pos) const { return at(pos).deref().is_numeric(); }

    // Stores into a by-reference argument; other arguments are left alone.
    void set(size_t pos, Value v);

  private:
    std::vector<Value> values_;
};

}  // namespace runtime
