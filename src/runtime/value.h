// The application runtime's values: what PX functions take and give back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace runtime {

class Value;
using Array = std::vector<Value>;

struct Nil {
    friend bool operator==(Nil, Nil) { return true; }
};

class Value {
  public:
    enum class Kind { Nil, Integer, Long, Logical, String, Array, Reference };

    Value() = default;
    Value(Nil) {}
    static Value integer(int16_t v) { return Value(Storage(std::in_place_index<1>, v)); }
    static Value long_(int32_t v) { return Value(Storage(std::in_place_index<2>, v)); }
    static Value logical(bool v) { return Value(Storage(std::in_place_index<3>, v)); }
    static Value string(std::string v) {
        return Value(Storage(std::in_place_index<4>, std::move(v)));
    }
    static Value array(Array v) {
        return Value(Storage(std::in_place_index<5>, std::make_shared<Array>(std::move(v))));
    }
    // A by-reference argument: the callee reads and may replace the caller's value.
    static Value reference(std::shared_ptr<Value> target) {
        return Value(Storage(std::in_place_index<6>, std::move(target)));
    }

    Kind kind() const { return Kind(storage_.index()); }
    bool is_nil() const { return kind() == Kind::Nil; }
    bool is_numeric() const { return kind() == Kind::Integer || kind() == Kind::Long; }

    // Follows a reference to the value it names.
    const Value& deref() const;
    Value& deref();

    // The stored number, widened; 0 for anything not numeric.
    int32_t as_long() const;
    // The low 16 bits of the stored number; 0 for anything not numeric.
    int16_t as_integer() const { return int16_t(as_long()); }
    bool as_logical() const;
    // The stored text; empty for anything that is not a string.
    const std::string& as_string() const;
    const Array& as_array() const;
    Array& as_array();

    friend bool operator==(const Value& a, const Value& b);

  private:
    using Storage = std::variant<Nil, int16_t, int32_t, bool, std::string, std::shared_ptr<Array>,
                                 std::shared_ptr<Value>>;
    explicit Value(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

std::string to_display(const Value& v);

}  // namespace runtime
