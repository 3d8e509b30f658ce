/*
 * Works on the FCMACROS field of the current PXDial record, a string in which each digit stands
 * for one Alt-digit macro. ATTACHMACR spreads the digits over ten on/off flags, lets a menu flip
 * them and gives back a new digit string; storing it is left to the caller. send_attached_macros
 * reads the same field and plays its digits one by one.
 */
#include "app/dial_macros.h"

#include <array>
#include <cctype>

#include "api/registry.h"
#include "app/macros.h"
#include "app/screens.h"
#include "runtime/errors.h"
#include "runtime/menu.h"
#include "runtime/screen.h"
#include "runtime/work_areas.h"

namespace app {

using runtime::Value;

namespace {

constexpr uint8_t kAttachedAttr = 0x1E;  // bright yellow on blue
constexpr uint8_t kDetachedAttr = 0x1F;

std::string attached_digits() {
    return runtime::trim(runtime::tables().alias("PXDial").get_text("FCMACROS"));
}

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string ATTACHMACR(const AppState& s) {
    runtime::Routine routine("ATTACHMACR");
    std::array<bool, 10> attached{};
    // Repeated digits fall together here and other characters are skipped, so "3 13" comes back as
    // "13".
    for (char c : attached_digits())
        if (is_digit(c)) attached[size_t(c - '0')] = true;
    runtime::Screen& scr = runtime::screen();
    auto saved = scr.save(4, 39, 15, 66);
    BOX(s, 4, 39, 15, 66, " Attach Macro Dial ");
    int item = 1;
    for (;;) {
        std::vector<runtime::MenuPrompt> prompts;
        for (int i = 0; i < 10; ++i) {
            const std::string label = "Keyboard Macro Alt-" + std::to_string(i) + "   ";
            api::call("PXPUTSTR",
                      {Value::integer(int16_t(5 + i)), Value::integer(40), Value::string(label),
                       Value::integer(attached[size_t(i)] ? kAttachedAttr : kDetachedAttr)});
            prompts.push_back({5 + i, 63, attached[size_t(i)] ? "On " : "Off", {}});
        }
        const int choice = runtime::menu_to(prompts, item);
        // Leaving the menu does not undo anything: the flips made so far go into the returned
        // string.
        if (choice == 0) break;
        attached[size_t(choice - 1)] = !attached[size_t(choice - 1)];
        // The menu opens again on the row just flipped.
        item = choice;
    }
    scr.restore(saved);
    std::string digits;
    for (int i = 0; i < 10; ++i)
        if (attached[size_t(i)]) digits += char('0' + i);
    return digits;
}

void send_attached_macros(const AppState& s) {
    // Copied before the first macro is sent, so the loop does not depend on the table while macros
    // run.
    const std::string digits = attached_digits();
    if (digits.empty()) return;
    for (char c : digits) {
        if (!is_digit(c)) continue;
        SENDMACRO(s, c - '0');
        api::call("PXWAIT", {Value::long_(18)});
    }
    runtime::tables().select("PXDial");
}

}  // namespace app
