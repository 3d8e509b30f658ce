// The field editor: one edit over a list of fields on the screen.
//
// Each field shows its value in the enhanced colour and is typed over in
// place. Enter, Down and Tab go to the next field (Enter or Down on the last
// one ends the edit), Up and Shift-Tab go back, PgUp, PgDn and Ctrl-W end
// the edit, Esc abandons the field being typed and ends. Typing past the end
// of a field moves on to the next. A field's value is stored when the user
// leaves it with a change that its picture and accepted values allow; a
// refused value keeps the user in the field. Key bindings run while the
// edit waits; a binding that changes the value under the current field
// shows the new value in it.
//
// Pictures: an optional function part ("@!" upper-cases everything) and a
// template, one character per position: 9 and # digits (and sign and
// blank in numbers), A letters, N letters and digits, X anything,
// ! anything upper-cased, Y "Y" or "N"; other characters are shown as
// they stand and skipped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace runtime {

struct EditField {
    int row = 0;
    int col = 0;
    std::function<Value()> read;
    std::function<void(const Value&)> write;
    std::string picture;
    // When not empty, the (right-trimmed) text must be one of these.
    std::vector<std::string> accepted;
    // A further check of the value about to be stored.
    std::function<bool(const Value&)> valid;
    // Characters shown and edited; 0 takes the template's length or, without
    // one, the value's width (10 for a number).
    int width = 0;
};

// A field over a variable; its initial value is what the variable holds.
EditField edit_variable(int row, int col, std::shared_ptr<Value> var, std::string picture = {});
// A field over a field of the current record of the table open under the
// alias, as wide as the stored field.
EditField edit_table_field(int row, int col, std::string alias, std::string field,
                           std::string picture = {});

enum class EditEnd { Confirmed, Escaped };

EditEnd edit_fields(std::vector<EditField>& fields);

}  // namespace runtime
