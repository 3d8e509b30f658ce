/*
 * Evaluates a text while reading it, without building a tree first. A reader is made for one text;
 * its run() asks argument() for the outermost value and then insists that only blanks remain.
 * argument() chooses by the next character, and a name followed by "(" goes to call(), which comes
 * back to argument() for what stands between the brackets. They share one cursor, pos_, which
 * moves only forward. Errors leave as exceptions, so a bad text gives no value, but functions
 * called before the bad place have already run.
 */
#include "runtime/call_text.h"

#include <cctype>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace runtime {

namespace {

// A recursive-descent reader over the text: call := name "(" [arg {"," arg}] ")".
class CallReader {
  public:
    // Keeps a view and two references, so the text and both tables must outlive the reader.
    CallReader(std::string_view text, const VariableTable& vars, const FunctionTable& functions)
        : text_(text), vars_(vars), functions_(functions) {}

    // A bare argument is accepted as well as a call: "12" gives the integer 12.
    Value run() {
        Value v = argument();
        skip_blanks();
        if (pos_ != text_.size()) syntax("unexpected \"" + std::string(text_.substr(pos_)) + "\"");
        return v;
    }

  private:
    [[noreturn]] void fail(ErrorKind kind, const std::string& description,
                           const std::string& operation) const {
        // raise() gets the error first; the throw after it keeps the promise of [[noreturn]]
        // should raise() come back.
        RuntimeError e("BASE", kind, description, operation);
        raise(e);
        throw e;
    }
    [[noreturn]] void syntax(const std::string& why) const {
        fail(ErrorKind::Syntax, "Syntax error (" + why + ")", std::string(text_));
    }

    void skip_blanks() {
        while (pos_ < text_.size() && std::isspace((unsigned char)text_[pos_])) ++pos_;
    }
    // On a mismatch only blanks have been passed, so the caller can go on to try another
    // character.
    bool take(char c) {
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // May return an empty name; the caller has to test for it.
    std::string name() {
        size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum((unsigned char)text_[pos_]) || text_[pos_] == '_'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    Value number() {
        bool negative = take('-');
        skip_blanks();
        size_t start = pos_;
        int64_t v = 0;
        while (pos_ < text_.size() && std::isdigit((unsigned char)text_[pos_])) {
            v = v * 10 + (text_[pos_++] - '0');
            // Tested at each digit, so v cannot overflow its 64 bits. 2147483648 itself passes
            // here because -2147483648 is a valid value; without the minus sign it is refused
            // below.
            if (v > 2147483648LL) syntax("number too large");
        }
        if (pos_ == start) syntax("number expected");
        if (negative) v = -v;
        if (v > INT32_MAX) syntax("number too large");
        // The smallest fitting type is chosen: 32767 becomes an integer, 32768 a long.
        if (v >= INT16_MIN && v <= INT16_MAX) return Value::integer(int16_t(v));
        return Value::long_(int32_t(v));
    }

    // Expects pos_ on the opening quote. There are no escapes, but the other kind of quote may
    // stand inside.
    Value text() {
        char quote = text_[pos_++];
        size_t end = text_.find(quote, pos_);
        if (end == std::string_view::npos) syntax("text without its closing quote");
        std::string s(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return Value::string(std::move(s));
    }

    Value argument() {
        skip_blanks();
        if (pos_ >= text_.size()) syntax("argument expected");
        char c = text_[pos_];
        if (c == '"' || c == '\'') return text();
        if (c == '-' || std::isdigit((unsigned char)c)) return number();
        if (c == '.') {
            std::string word(text_.substr(pos_, 3));
            for (char& ch : word) ch = char(std::toupper((unsigned char)ch));
            if (word == ".T." || word == ".F.") {
                pos_ += 3;
                return Value::logical(word == ".T.");
            }
            syntax("logical expected");
        }
        bool by_reference = take('@');
        skip_blanks();
        std::string n = name();
        if (n.empty()) syntax("name expected");
        // A name after @ is not taken as a call, and a "(" following it is left for the caller to
        // refuse.
        if (!by_reference && take('(')) return call(n);
        std::string upper = n;
        for (char& ch : upper) ch = char(std::toupper((unsigned char)ch));
        if (!by_reference && upper == "NIL") return Value();
        auto cell = vars_.find(n);
        if (!cell) fail(ErrorKind::NoVariable, "Variable does not exist", n);
        return by_reference ? Value::reference(cell) : *cell;
    }

    // Entered with the "(" already taken. Arguments are evaluated from left to right, so inner
    // calls run before the outer one, and before the outer name is looked up.
    Value call(const std::string& function) {
        std::vector<Value> args;
        if (!take(')')) {
            do {
                args.push_back(argument());
            } while (take(','));
            if (!take(')')) syntax("\")\" expected");
        }
        if (!functions_.has(function)) fail(ErrorKind::NoFunction, "Undefined function", function);
        Args a(std::move(args));
        return functions_.call(function, a);
    }

    std::string_view text_;
    // Index of the next unread character, at most text_.size().
    size_t pos_ = 0;
    const VariableTable& vars_;
    const FunctionTable& functions_;
};

}  // namespace

Value evaluate_call(std::string_view text, const VariableTable& vars,
                    const FunctionTable& functions) {
    return CallReader(text, vars, functions).run();
}

}  // namespace runtime
