/*
 * Keeps one shared set of transfer settings that a program reads and changes by index. set_trans
 * works on the shared block, so a change reaches a record only when apply_transfer_defaults next
 * copies it over. Reading and setting are one call: the old value is taken before the new one is
 * stored.
 */
#include "xfer/settings.h"

#include <algorithm>

#include "xfer/display.h"

namespace xfer {

TransferDefaults& transfer_defaults() {
    // The display has no default of its own in the struct; left out here it would be null, and
    // xfer_show would draw nothing.
    static TransferDefaults d{.display = status_box};
    return d;
}

void reset_transfer_defaults() {
    transfer_defaults() = TransferDefaults{.display = status_box};
}

void apply_transfer_defaults(TransferRecord& r) {
    const TransferDefaults& d = transfer_defaults();
    // Only the record's copy is raised; a stored 0 stays, and set_trans reports it as 0.
    r.retries = std::max<uint16_t>(d.retries, 1);
    r.options = d.options;
    r.display = d.display;
    r.frame_attr = d.frame_attr;
    r.text_attr = d.text_attr;
    r.graph_attr = d.graph_attr;
    r.row = d.row;
    r.column = d.column;
}

namespace {

int display_choice(DisplayFn f) {
    // The numbers match the indexes of kChoices in set_trans, so an answer can be passed back to
    // restore the display.
    if (f == status_box) return 1;
    if (f == status_line) return 2;
    return 0;
}

runtime::Value option_bit(runtime::Args& a, uint16_t bit) {
    uint16_t& opts = transfer_defaults().options;
    bool before = opts & bit;
    if (a.count() >= 2) opts = uint16_t(a.logical(2) ? opts | bit : opts & ~bit);
    return runtime::Value::logical(before);
}

runtime::Value number(runtime::Args& a, uint16_t& field) {
    uint16_t before = field;
    if (a.count() >= 2) field = uint16_t(a.long_(2));
    // Values above 32767 come back negative: setting -1 stores 65535, and the next call answers
    // -1.
    return runtime::Value::integer(int16_t(before));
}

}  // namespace

runtime::Value set_trans(runtime::Args& a) {
    TransferDefaults& d = transfer_defaults();
    switch (a.integer(1)) {
        case 0: {
            uint16_t before = d.retries;
            if (a.count() >= 2) d.retries = uint16_t(a.long_(2));
            return runtime::Value::long_(before);
        }
        case 1:
            return option_bit(a, OPT_CARRIER_WATCH);
        case 2:
            return option_bit(a, OPT_NO_KEY_ABORT);
        case 3: {
            int before = display_choice(d.display);
            if (a.count() >= 2) {
                const runtime::Value& v = a.at(2).deref();
                if (v.kind() == runtime::Value::Kind::Logical) {
                    d.display = v.as_logical() ? status_box : nullptr;
                } else {
                    static constexpr DisplayFn kChoices[] = {nullptr, status_box, status_line};
                    int32_t n = v.as_long();
                    // A number outside 0 to 2 leaves the display as it was.
                    if (n >= 0 && n <= 2) d.display = kChoices[n];
                }
            }
            return runtime::Value::integer(int16_t(before));
        }
        case 4:
            return number(a, d.frame_attr);
        case 5:
            return number(a, d.text_attr);
        case 6:
            return number(a, d.graph_attr);
        case 7:
            return number(a, d.row);
        case 8:
            return number(a, d.column);
        default:
            return runtime::Value();
    }
}

}  // namespace xfer
