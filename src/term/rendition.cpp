/*
 * Folds a sequence's parameters, first to last, into one attribute through the emulator's step
 * function; the state gets the result after the last parameter.
 */
#include "term/rendition.h"

#include "term/params.h"

namespace term {

void select_rendition(TermState& s, const char* params, RenditionStep step) {
    uint8_t attr = s.take_current_attr();
    if (*params == '\0') {
        attr = step(attr, 0, s);
    } else {
        for (const char* p = params; p;) {
            int16_t v = 0;
            p = ansi_next_param(p, &v);
            attr = step(attr, v, s);
        }
    }
    s.current_attribute = attr;
}

}  // namespace term
