/*
 * Drives the full-screen field editor with queued keys and checks the variables, the table records
 * and the screen afterwards. Keys go in through type first, and edit_fields then reads them until
 * a key or a filled last field ends the edit. Edited text is held apart from the variable until it
 * is confirmed, which is why Esc leaves old values in place. The cases also cover key bindings
 * that run, and even edit, in the middle of an edit.
 */
#include "runtime/field_editor.h"

#include <gtest/gtest.h>

#include "runtime/keyboard.h"
#include "runtime/runtime_fixture.h"
#include "runtime/table_test_support.h"
#include "runtime/work_areas.h"

namespace {

using namespace runtime;

class FieldEditorTest : public testsupport::RuntimeTest {
  protected:
    std::shared_ptr<Value> var(Value v) { return std::make_shared<Value>(std::move(v)); }
    // A one-place field that upper-cases what is typed, through the picture "!", and may be left
    // only with Y or N in it.
    EditField yes_no(std::shared_ptr<Value> v) {
        EditField f = edit_variable(3, 4, std::move(v), "!");
        f.accepted = {"Y", "N"};
        return f;
    }
};

TEST_F(FieldEditorTest, YesNoFieldTakesOnlyItsAnswers) {
    struct Case {
        const char* what;
        // In the third case x and q are refused in turn, the cursor stays on the single place, and
        // n then overwrites it and ends the edit as N.
        std::vector<uint16_t> keys;
        const char* result;
        EditEnd end;
    } cases[] = {
        {"typing fills the last field and ends", {'y'}, "Y", EditEnd::Confirmed},
        {"enter keeps the initial answer", {key::kEnter}, "N", EditEnd::Confirmed},
        {"a refused answer stays in the field", {'x', 'q', 'n'}, "N", EditEnd::Confirmed},
        {"refused, then accepted", {'x', key::kLeft, 'Y'}, "Y", EditEnd::Confirmed},
        {"esc keeps the old value", {'x', key::kEsc}, "N", EditEnd::Escaped},
    };
    for (const auto& c : cases) {
        auto answer = var(Value::string("N"));
        std::vector<EditField> fields{yes_no(answer)};
        type(c.keys);
        EXPECT_EQ(edit_fields(fields), c.end) << c.what;
        EXPECT_EQ(answer->as_string(), c.result) << c.what;
        // The screen must agree with the variable, so after Esc the refused X has to be replaced
        // by the old N.
        EXPECT_EQ(text_at(3, 4, 1), c.result) << c.what;
    }
}

TEST_F(FieldEditorTest, EditingKeysWorkInPlace) {
    struct Case {
        const char* what;
        const char* initial;
        // The picture decides what a place takes. With "99-999" the keys 1, 2, 3 fill places 1, 2
        // and 4, because the cursor jumps over the dash, giving "12-3  ". With "999" the letter a
        // is dropped and 4 lands in the first place.
        std::string picture;
        std::vector<uint16_t> keys;
        const char* result;
    } cases[] = {
        {"overwrite from the start", "abcdef", "", {'X', 'Y', key::kEnter}, "XYcdef"},
        {"insert mode shifts right",
         "abcdef",
         "",
         {key::kIns, 'X', key::kIns, key::kEnter},
         "Xabcde"},
        {"delete shifts left", "abcdef", "", {key::kRight, key::kDel, key::kEnter}, "acdef "},
        {"backspace on the last place removes the one before",
         "abcdef",
         "",
         {key::kEnd, key::kBackspace, key::kEnter},
         "abcdf "},
        {"ctrl-y clears to the end",
         "abcdef",
         "",
         {key::kRight, key::kRight, key::kCtrlY, key::kEnter},
         "ab    "},
        {"end goes past the text", "ab    ", "", {key::kEnd, 'c', key::kEnter}, "abc   "},
        {"@! upper-cases", "      ", "@!", {'a', 'b', key::kEnter}, "AB    "},
        {"template literals are skipped",
         "      ",
         "99-999",
         {'1', '2', '3', key::kEnter},
         "12-3  "},
        {"digits only in 9 places", "   ", "999", {'a', '4', key::kEnter}, "4  "},
    };
    // The width stays that of the initial text: inserting X before abcdef pushes the f off the
    // end, and deleting fills up with a blank on the right.
    for (const auto& c : cases) {
        auto text = var(Value::string(c.initial));
        std::vector<EditField> fields{edit_variable(5, 10, text, c.picture)};
        type(c.keys);
        edit_fields(fields);
        EXPECT_EQ(text->as_string(), c.result) << c.what;
    }
}

TEST_F(FieldEditorTest, FieldsInTurnWithNumbers) {
    auto name = var(Value::string("    "));
    auto secs = var(Value::integer(60));
    std::vector<EditField> fields{edit_variable(1, 1, name), edit_variable(2, 1, secs, "999")};
    EXPECT_EQ(text_at(2, 1, 3), "   ") << "nothing drawn before the edit";
    // The trace: ab and Enter leave field 1, Up returns to its first place, c overwrites the a to
    // give "cb", Down goes to the number, and 90 replaces the 60.
    type({'a', 'b', key::kEnter, key::kUp, 'c', key::kDown, '9', '0', key::kEnter});
    EXPECT_EQ(edit_fields(fields), EditEnd::Confirmed);
    EXPECT_EQ(name->as_string(), "cb  ");
    EXPECT_EQ(*secs, Value::integer(90)) << "the first digit typed clears a number";
    // Numbers are shown against the right edge, so 90 in three places has a blank before it.
    EXPECT_EQ(text_at(2, 1, 3), " 90");
}

TEST_F(FieldEditorTest, PgDnEndsAndStoresTheCurrentField) {
    auto a = var(Value::string("a")), b = var(Value::string("b"));
    std::vector<EditField> fields{edit_variable(1, 1, a), edit_variable(2, 1, b)};
    // Both fields are one place wide: x fills the first and moves on, Up goes back, z fills it
    // again, and PgDn ends the edit from the second field, whose text was not touched.
    type({'x', key::kUp, 'z', key::kPgDn});
    EXPECT_EQ(edit_fields(fields), EditEnd::Confirmed);
    EXPECT_EQ(a->as_string(), "z") << "typing filled field 1 and moved on; Up came back";
    EXPECT_EQ(b->as_string(), "b");
}

TEST_F(FieldEditorTest, BindingThatChangesTheVariableShowsInTheField) {
    auto file = var(Value::string(std::string(12, ' ')));
    int runs = 0;
    // The binding runs inside the outer edit and reads from the same key queue, so the four keys
    // after Alt-F go to the inner field. They fill its four places and end it, and the outer edit
    // goes on with F2.
    set_key(key::kAltF, [&] {
        ++runs;
        // A nested edit of its own, as a file directory screen has.
        auto spec = var(Value::string("    "));
        std::vector<EditField> inner{edit_variable(10, 1, spec)};
        edit_fields(inner);
        *file = Value::string("PICKED" + spec->as_string());
    });
    std::string shown;
    // Captures the row while the outer edit is still running, to show that the new value is drawn
    // before Enter stores anything.
    set_key(key::kF2, [&] { shown = text_at(1, 1, 12); });
    type({'q', key::kAltF, '*', '.', 'c', 'k', key::kF2, key::kEnter});
    std::vector<EditField> fields{edit_variable(1, 1, file)};
    EXPECT_EQ(edit_fields(fields), EditEnd::Confirmed);
    // The bindings capture locals of this test by reference, so they are removed before those go
    // out of scope.
    set_key(key::kAltF, {});
    set_key(key::kF2, {});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shown, "PICKED*.ck  ") << "shown before the next key";
    EXPECT_EQ(file->as_string(), "PICKED*.ck  ");
    EXPECT_EQ(text_at(1, 1, 12), "PICKED*.ck  ");
}

TEST_F(FieldEditorTest, TableFieldIsWrittenOnlyWhenConfirmed) {
    testsupport::ScratchDir dir;
    DbfDefinition def{{{"FCMODEM", 'C', 8, 0}, {"FNWAIT", 'N', 3, 0}}, {{"ATZ", "60"}}};
    dbf_create(dir.file("S.dbf"), def);
    tables().use(1, dir.file("S.dbf"), "S");
    std::vector<EditField> fields{edit_table_field(1, 1, "S", "FCMODEM"),
                                  edit_table_field(2, 1, "S", "FNWAIT")};
    // End puts the cursor after ATZ, so &F is appended; Esc then drops it and the file still holds
    // ATZ.
    type({key::kEnd, '&', 'F', key::kEsc});
    EXPECT_EQ(edit_fields(fields), EditEnd::Escaped);
    EXPECT_EQ(testsupport::dbfread(dir.file("S.dbf"))[0]["FCMODEM"], "ATZ");
    // The second edit starts again from the stored ATZ. Field 1 has places left after &F, so Enter
    // is needed to move on to the number.
    type({key::kEnd, '&', 'F', key::kEnter, '1', '2', '0', key::kEnter});
    EXPECT_EQ(edit_fields(fields), EditEnd::Confirmed);
    auto rec = testsupport::dbfread(dir.file("S.dbf"))[0];
    EXPECT_EQ(rec["FCMODEM"], "ATZ&F");
    EXPECT_EQ(rec["FNWAIT"], "120");
    // The work areas are not local to this test, so the table is closed here, before the scratch
    // directory goes out of scope.
    tables().close_all();
}

}  // namespace
