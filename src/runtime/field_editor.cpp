/*
 * Runs an edit over a list of fields, using a fresh FieldEdit for each visit so that every entry
 * starts from the value then stored. The constructor reads the value, expands the picture into a
 * template and formats the value into a buffer of the same length. run() then feeds keys to key(),
 * which changes the buffer or names a way to leave; store() checks and writes the value before the
 * leave is granted. Only the insert setting outlives a visit.
 */
#include "runtime/field_editor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "runtime/keyboard.h"
#include "runtime/screen.h"
#include "runtime/text.h"
#include "runtime/work_areas.h"

namespace runtime {

namespace {

// Insert or overwrite: one setting for every edit, toggled by Ins.
bool g_insert = false;

// Template characters that take typing. Any other character, a lower-case x included, is a literal
// that the cursor skips.
constexpr std::string_view kEditable = "9#ANX!YL";

bool is_editable(char t) {
    return kEditable.find(t) != std::string_view::npos;
}

// Leading blanks, a sign and digits, as dBASE's VAL reads a number.
int32_t text_to_number(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    int64_t v = 0;
    // The bound on v ends the loop before the 64-bit sum could overflow; "99999999999" leaves it
    // above the limit and is then cut to 2147483647.
    while (i < s.size() && std::isdigit((unsigned char)s[i]) && v < 2147483647LL)
        v = v * 10 + (s[i++] - '0');
    if (v > 2147483647LL) v = 2147483647LL;
    return int32_t(negative ? -v : v);
}

// Uses the 16-bit integer type where it fits: 32767 becomes an integer, 32768 a long.
Value number_value(int32_t n) {
    if (n >= INT16_MIN && n <= INT16_MAX) return Value::integer(int16_t(n));
    return Value::long_(n);
}

enum class Leave { Next, Previous, End, Escape };

// One field while the edit is in it, or while it is drawn.
class FieldEdit {
  public:
    // The order matters: compile_picture() needs numeric_ for the default width and fill, and
    // load() needs the finished template.
    explicit FieldEdit(EditField& f) : f_(f) {
        original_ = f_.read ? f_.read() : Value::string("");
        numeric_ = original_.deref().is_numeric();
        compile_picture();
        load(original_);
    }

    void draw() const { screen().put(f_.row, f_.col, buf_, screen().colours().enhanced); }
    // The field and the cursor in it, as the user types.
    void show() const {
        draw();
        screen().set_pos(f_.row, f_.col + int(pos_));
    }

    // Returns only when the field may be left. Escape puts the original value back on the screen
    // and writes nothing, while every other exit has to pass store().
    Leave run() {
        pos_ = first_editable(0);
        for (;;) {
            show();
            uint16_t k = key_wait_bound([this] {
                reload_if_changed_outside();
                show();
            });
            std::optional<Leave> leave = key(k);
            if (!leave) continue;
            if (*leave == Leave::Escape) {
                load(original_);
                draw();
                return *leave;
            }
            if (store()) return *leave;
            // The value was refused: the typed text stays and the cursor returns to the start.
            pos_ = first_editable(0);
        }
    }

  private:
    // Splits "@! 999" at the first blank into the function "!" and the template "999"; without a
    // blank the template is empty. The template is then brought to exactly the field's width, so a
    // text field of width 5 with picture "99" gets "99XXX", and a longer template is cut.
    void compile_picture() {
        std::string pic = f_.picture;
        if (!pic.empty() && pic[0] == '@') {
            size_t sp = pic.find(' ');
            std::string functions =
                pic.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
            upper_all_ = functions.find('!') != std::string::npos;
            pic = sp == std::string::npos ? std::string() : pic.substr(sp + 1);
        }
        template_ = pic;
        size_t width = f_.width > 0 ? size_t(f_.width) : template_.size();
        if (width == 0) width = numeric_ ? 10 : original_.as_string().size();
        // At least one position, so that an empty text can still be edited.
        if (width == 0) width = 1;
        char fill = numeric_ ? '9' : (upper_all_ ? '!' : 'X');
        if (template_.size() < width) template_.append(width - template_.size(), fill);
        template_.resize(width);
    }

    void load(const Value& v) {
        const size_t w = template_.size();
        if (numeric_) {
            char tmp[32];
            std::snprintf(tmp, sizeof tmp, "%*ld", int(w), long(v.as_long()));
            buf_ = tmp;
            // A number too wide for the field shows as asterisks rather than as misleading leading
            // digits.
            if (buf_.size() > w) buf_ = std::string(w, '*');
        } else {
            buf_ = pad_right(v.as_string(), w);
        }
        // Literals are stamped over the value, since buffer and template correspond position by
        // position.
        for (size_t i = 0; i < w; ++i)
            if (!is_editable(template_[i])) buf_[i] = template_[i];
        touched_ = false;
    }

    // A text value is the whole buffer, with its padding and the template's literals.
    Value value() const {
        if (numeric_) return number_value(text_to_number(buf_));
        return Value::string(buf_);
    }

    // Called after a key binding has run. If the source now differs from original_, the new value
    // replaces whatever was typed so far and the cursor goes back to the start; otherwise the
    // typing is kept.
    void reload_if_changed_outside() {
        if (!f_.read) return;
        Value now = f_.read();
        if (now == original_) return;
        original_ = now;
        load(now);
        pos_ = first_editable(0);
    }

    // Checks the accepted list, then valid, and writes only if the value differs from original_.
    // Returning false leaves the source and the buffer untouched.
    bool store() {
        Value v = value();
        if (!f_.accepted.empty()) {
            // Numbers are compared in plain decimal form, so "    7" matches an accepted "7".
            std::string text = numeric_ ? std::to_string(v.as_long()) : trim_right(buf_);
            bool ok = false;
            for (const std::string& a : f_.accepted) ok = ok || a == text;
            if (!ok) return false;
        }
        if (f_.valid && !f_.valid(v)) return false;
        if (!(v == original_) && f_.write) f_.write(v);
        original_ = v;
        // Reformats what was typed: a 7 entered at the left of a numeric field moves to its right
        // edge.
        load(v);
        draw();
        return true;
    }

    // Returns the template's length when no editable position is left, which callers test as "past
    // the end".
    size_t first_editable(size_t from) const {
        for (size_t i = from; i < template_.size(); ++i)
            if (is_editable(template_[i])) return i;
        return template_.size();
    }
    // Looks strictly before `from` and returns the current cursor position when there is nothing
    // to find, so a move to the left then stays put.
    size_t previous_editable(size_t from) const {
        for (size_t i = from; i-- > 0;)
            if (is_editable(template_[i])) return i;
        return pos_;
    }

    // The character as this position takes it, or 0 when it does not fit.
    char accept(char c, char t) const {
        unsigned char u = (unsigned char)c;
        switch (t) {
            case '9':
            case '#':
                if (std::isdigit(u)) return c;
                // A sign or blank passes at a 9 only in a numeric field, but at a # in a text
                // field too.
                if ((numeric_ || t == '#') && (c == '-' || c == '+' || c == ' ')) return c;
                return 0;
            case 'A':
                if (!std::isalpha(u)) return 0;
                break;
            case 'N':
                if (!std::isalnum(u)) return 0;
                break;
            case 'Y':
                c = char(std::toupper(u));
                return c == 'Y' || c == 'N' ? c : 0;
            case 'L':
                c = char(std::toupper(u));
                return std::string_view("TFYN").find(c) != std::string_view::npos ? c : 0;
            case '!':
                return char(std::toupper(u));
        }
        return upper_all_ ? char(std::toupper(u)) : c;
    }

    // Positions that can be typed into, as one run from `from` on.
    void shift_left(size_t from) {
        size_t at = from;
        for (size_t next = first_editable(at + 1); next < buf_.size();
             next = first_editable(next + 1)) {
            buf_[at] = buf_[next];
            at = next;
        }
        if (at < buf_.size()) buf_[at] = ' ';
    }
    // Opens a gap at `from`, working from the last slot back so that nothing is overwritten before
    // it is copied. With template "99-99", "12-3 " becomes "11-23" before the new character
    // replaces the first; a character in the last slot is lost.
    void shift_right(size_t from) {
        std::vector<size_t> slots;
        for (size_t i = first_editable(from); i < buf_.size(); i = first_editable(i + 1))
            slots.push_back(i);
        for (size_t k = slots.size(); k-- > 1;) buf_[slots[k]] = buf_[slots[k - 1]];
    }

    std::optional<Leave> type(char c) {
        // The cursor is past the end only when the template has no editable position.
        if (pos_ >= buf_.size()) return std::nullopt;
        char ok = accept(c, template_[pos_]);
        if (ok == 0) return std::nullopt;
        // The first character typed into a number replaces the old number instead of mixing with
        // its digits. Cursor keys do not set touched_, so this holds after moving too; deleting
        // does, and keeps the remaining digits.
        if (numeric_ && !touched_) {
            for (size_t i = 0; i < buf_.size(); ++i)
                if (is_editable(template_[i])) buf_[i] = ' ';
        }
        if (g_insert) shift_right(pos_);
        buf_[pos_] = ok;
        touched_ = true;
        pos_ = first_editable(pos_ + 1);
        if (pos_ >= buf_.size()) return Leave::Next;  // filled: on to the next field
        return std::nullopt;
    }

    std::optional<Leave> key(uint16_t k) {
        switch (k) {
            case key::kEnter:
            case key::kDown:
            case key::kTab:
                return Leave::Next;
            case key::kUp:
            case key::kShiftTab:
                return Leave::Previous;
            case key::kPgUp:
            case key::kPgDn:
            case key::kCtrlW:
                return Leave::End;
            case key::kEsc:
                return Leave::Escape;
            case key::kLeft:
                pos_ = previous_editable(pos_);
                return std::nullopt;
            case key::kRight:
                // Stops at the last editable position; unlike typing, Right does not leave the
                // field.
                if (size_t n = first_editable(pos_ + 1); n < buf_.size()) pos_ = n;
                return std::nullopt;
            case key::kHome:
                pos_ = first_editable(0);
                return std::nullopt;
            case key::kEnd: {
                // Goes just after the last non-blank character, or to the last editable position
                // when the field is full: "AB   " puts the cursor at 2, "ABCDE" at 4.
                size_t last = buf_.find_last_not_of(' ');
                size_t end = last == std::string::npos ? 0 : first_editable(last + 1);
                pos_ = end < buf_.size() ? end : previous_editable(buf_.size());
                return std::nullopt;
            }
            case key::kIns:
                g_insert = !g_insert;
                return std::nullopt;
            case key::kDel:
                if (pos_ < buf_.size()) shift_left(pos_);
                touched_ = true;
                return std::nullopt;
            case key::kBackspace: {
                size_t prev = previous_editable(pos_);
                if (prev != pos_ || (pos_ >= buf_.size() && prev < buf_.size())) {
                    pos_ = prev;
                    shift_left(pos_);
                    touched_ = true;
                }
                return std::nullopt;
            }
            case key::kCtrlY:
                for (size_t i = pos_; i < buf_.size(); ++i)
                    if (is_editable(template_[i])) buf_[i] = ' ';
                touched_ = true;
                return std::nullopt;
        }
        uint8_t ch = key::character(k);
        // Extended keys carry 0 or E0h in the character byte, so neither is taken as text.
        if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) return type(char(ch));
        return std::nullopt;
    }

    // A reference, so the EditField must outlive this object.
    EditField& f_;
    Value original_;
    bool numeric_ = false;
    bool upper_all_ = false;
    bool touched_ = false;
    std::string template_;
    std::string buf_;
    size_t pos_ = 0;
};

}  // namespace

EditField edit_variable(int row, int col, std::shared_ptr<Value> var, std::string picture) {
    EditField f;
    f.row = row;
    f.col = col;
    f.picture = std::move(picture);
    // The lambdas share ownership of the variable, which keeps it alive as long as the field
    // exists.
    f.read = [var] { return var->deref(); };
    f.write = [var](const Value& v) { var->deref() = v; };
    return f;
}

EditField edit_table_field(int row, int col, std::string alias, std::string field,
                           std::string picture) {
    EditField f;
    f.row = row;
    f.col = col;
    f.picture = std::move(picture);
    // The width is taken once, here, so the table must already be open. Reads and writes look the
    // alias up again each time and so act on the record current at that moment.
    const DbfField* stored = tables().alias(alias).file().field(field);
    if (stored != nullptr) f.width = stored->width;
    f.read = [alias, field] { return tables().alias(alias).get(field); };
    f.write = [alias, field](const Value& v) { tables().alias(alias).put(field, v); };
    return f;
}

EditEnd edit_fields(std::vector<EditField>& fields) {
    for (EditField& f : fields) FieldEdit(f).draw();
    size_t i = 0;
    // Going back from the first field enters it afresh. Going on from the last ends the edit as
    // confirmed, as does an empty list.
    while (i < fields.size()) {
        Leave leave = FieldEdit(fields[i]).run();
        switch (leave) {
            case Leave::Escape:
                return EditEnd::Escaped;
            case Leave::End:
                return EditEnd::Confirmed;
            case Leave::Next:
                ++i;
                break;
            case Leave::Previous:
                if (i > 0) --i;
                break;
        }
    }
    return EditEnd::Confirmed;
}

}  // namespace runtime
